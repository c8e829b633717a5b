// The register console of one CoaXPress device: owns the text area, the input line and the model,
// and hands every register command to the device row, whose results come back through its report
// signal.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

class CCommandLineModel;
class CCommandLineOutputView;
class CCommandLineView;
class CGenTLItemDevice;

class CCommandLineController : public QObject {
    Q_OBJECT
public:
    CCommandLineController();
    ~CCommandLineController() override;

    // Binds the console to a device row (never null): enables or disables it, sizes the buffer to
    // the producer's largest register access and connects the row's results. Devices that are no
    // CoaXPress devices, or lack the register-access length feature, leave the console as it is.
    void AttachDevice(bool enable, CGenTLItemDevice* device);
    // The whole console widget (the text area with the input line in its layout); null once Qt
    // destroyed it with a parent it was given.
    QWidget* GetView() const;
    static QString GetHelpText();

    void AddToHistory(const std::string& command);
    std::string GetPreviousCommand();
    std::string GetNextCommand();

public slots:
    void PrintToOutputView(QString string);
    void SetCommand();

private:
    class CPrivate;
    std::unique_ptr<CPrivate> m_d;
};
