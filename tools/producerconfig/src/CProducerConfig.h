// CProducerConfig: the producer configuration dialog ("Varnholt Quillon"), built in code.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace producerconfig {

class CProducerConfig : public QDialog {
    Q_OBJECT
public:
    explicit CProducerConfig(QWidget* parent = nullptr);

    QString CameraXmlFile() const;
    void SetCameraXmlFile(const QString& text);
    QString LogDirectory() const;
    void SetLogDirectory(const QString& text);

    bool Override() const;
    void SetOverride(bool on); // sets the opposite first, so the dependent fields always follow
    bool DebugLogging() const;
    void SetDebugLogging(bool on);
    bool CxpV10() const;
    void SetCxpV10(bool on);

    // Register edits: unsigned 32-bit hexadecimal, upper case, no prefix; 0xFFFFFFFF for a text
    // that is not such a number (also an empty edit).
    uint32_t WidthRegister() const;
    void SetWidthRegister(uint32_t value);
    uint32_t HeightRegister() const;
    void SetHeightRegister(uint32_t value);
    uint32_t PixelFormatRegister() const;
    void SetPixelFormatRegister(uint32_t value);

    // Timeout in decimal; -1 (written as 0xFFFFFFFF) for a text that is not a number.
    int32_t Timeout() const;
    void SetTimeout(uint32_t value);

    // The widgets, for tests that type into them.
    QLineEdit* CameraXmlEdit() const { return m_xmlEdit; }
    QPushButton* CameraXmlBrowse() const { return m_xmlBrowse; }
    QLineEdit* LogDirectoryEdit() const { return m_logEdit; }
    QPushButton* LogDirectoryBrowse() const { return m_logBrowse; }
    QLineEdit* WidthEdit() const { return m_widthEdit; }
    QLineEdit* HeightEdit() const { return m_heightEdit; }
    QLineEdit* PixelFormatEdit() const { return m_pixelFormatEdit; }
    QLineEdit* TimeoutEdit() const { return m_timeoutEdit; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

private slots:
    void __browseXML();
    void __browseDebug();

private:
    static uint32_t ParseRegister(const QLineEdit* edit);
    static void ShowRegister(QLineEdit* edit, uint32_t value);

    QLineEdit* m_xmlEdit = nullptr;
    QPushButton* m_xmlBrowse = nullptr;
    QCheckBox* m_override = nullptr;
    QLineEdit* m_logEdit = nullptr;
    QPushButton* m_logBrowse = nullptr;
    QCheckBox* m_debugLogging = nullptr;
    QCheckBox* m_cxpV10 = nullptr;
    QLineEdit* m_widthEdit = nullptr;
    QLineEdit* m_heightEdit = nullptr;
    QLineEdit* m_pixelFormatEdit = nullptr;
    QLineEdit* m_timeoutEdit = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace producerconfig
