// The window set of one image source in the device tree: its display, the status bar under it, the
// histogram and line-profile analyses and the conversion stage that feeds both analyses.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class CDisplay;
class CHistogramController;
class CHistogramWidget;
class CImageConversion;
class CItemStatusBarController;
class CLineProfileController;
class QStatusBar;
class QWidget;

// Built, used and destroyed on the GUI thread. The application may keep any of the five parts (through
// the shared pointers) for as long as it shows their widgets; a part outlives the item then, taken
// out of the image chain.
class CDisplayableItem : public QObject {
    Q_OBJECT
public:
    // treeItem: the row that owns the set; the display and histogram widgets carry it as their
    // "GUIItem" property. The icon becomes every window's icon. graphicsLib: the display-library
    // selector handed to the display.
    CDisplayableItem(const QString& name, int graphicsLib, QObject* treeItem, const QIcon& icon);
    // Takes the image chain apart; the owning row has stopped delivering images.
    ~CDisplayableItem() override;

    CDisplay* GetDisplay() const { return m_display.get(); }
    CItemStatusBarController* GetStatusBarController() const { return m_statusBar.get(); }
    CHistogramController* GetHistogramController() const { return m_histogram.get(); }
    CLineProfileController* GetLineProfileController() const { return m_lineProfile.get(); }
    CImageConversion* GetImageConversion() const { return m_conversion.get(); }

    // Shared ownership for the windows that show the parts.
    std::shared_ptr<CDisplay> GetSharedDisplay() const { return m_display; }
    std::shared_ptr<CItemStatusBarController> GetSharedStatusBarController() const { return m_statusBar; }
    std::shared_ptr<CHistogramController> GetSharedHistogramController() const { return m_histogram; }
    std::shared_ptr<CLineProfileController> GetSharedLineProfileController() const { return m_lineProfile; }

    CHistogramWidget* GetHistogramWidget() const;
    QWidget* GetLineProfileWidget() const;
    QStatusBar* GetStatusBarWidget() const;

    // The display, the status bar, the histogram and the line profile, in this order.
    void SetWindowIcon(const QIcon& icon);

signals:
    // Whether any analysis needs converted images.
    void SetConverterEnabled(bool enable);

private slots:
    void IsLastEnabled();

private:
    std::shared_ptr<CDisplay> m_display;
    std::shared_ptr<CItemStatusBarController> m_statusBar;
    std::shared_ptr<CHistogramController> m_histogram;
    std::shared_ptr<CLineProfileController> m_lineProfile;
    std::shared_ptr<CImageConversion> m_conversion;
    // Null once Qt destroyed the display with a parent that went first.
    QPointer<CDisplay> m_displayAlive;
};
