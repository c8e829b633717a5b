// The window set of one image source: building the display, status bar, analyses and conversion
// stage, wiring the image chain and the status values, and taking them apart again.
#include "DisplayableItem.h"

#include "CDisplay.h"
#include "CoreApp/Model/GuiItem.h"
#include "ImageConversion.h"
#include "SharedWidget.h"
#include "StatusBar/ItemStatusBarController.h"
#include "histogram/HistogramController.h"
#include "lineprofile/LineProfileController.h"

#include <QStatusBar>

CDisplayableItem::CDisplayableItem(const QString& name, int graphicsLib, QObject* treeItem, const QIcon& icon)
    : QObject(nullptr)
{
    const std::string text = name.toStdString();
    auto display = MakeSharedWidget<CDisplay>(text, graphicsLib, nullptr);
    // The display and the status bar show the acquisition rate only for streams, which turn it on.
    auto statusBar = std::make_shared<CItemStatusBarController>(false, nullptr);
    auto histogram = std::make_shared<CHistogramController>(text, nullptr);
    auto lineProfile = std::make_shared<CLineProfileController>(text, nullptr);
    auto conversion = std::make_shared<CImageConversion>(text);

    SetGuiItem(display.get(), treeItem);
    SetGuiItem(histogram->GetWidget(), treeItem);

    // Automatic connections: the display emits several of these from its own thread or from the
    // thread that delivers images.
    CItemStatusBarController* bar = statusBar.get();
    connect(display.get(), &CDisplay::Framerate, bar, &CItemStatusBarController::SetDisplayFramerate);
    connect(display.get(), &CDisplay::ZoomChanged, bar, &CItemStatusBarController::SetDisplayZoom);
    connect(display.get(), &CDisplay::MousePosition, bar, &CItemStatusBarController::SetCursorLocation);
    connect(display.get(), &CDisplay::CurrentPixel, bar, &CItemStatusBarController::SetCurentPixel);
    connect(display.get(), &CDisplay::ImagePixelFormat, bar, &CItemStatusBarController::SetPixelFormat);
    connect(display.get(), &CDisplay::ImageResolution, bar, &CItemStatusBarController::SetResolution);
    bar->SetDisplayZoom(display->GetZoom());
    bar->SetDisplayRateVisible(false);

    // The stage converts only while an analysis is on; new controllers start off.
    connect(histogram.get(), &CHistogramController::EnableStateChanged, this,
            &CDisplayableItem::IsLastEnabled);
    connect(this, &CDisplayableItem::SetConverterEnabled, conversion.get(), &CImageConversion::SetEnable);
    conversion->SetEnable(histogram->IsEnabled());
    connect(lineProfile.get(), &CLineProfileController::EnableStateChanged, this,
            &CDisplayableItem::IsLastEnabled);
    conversion->SetEnable(lineProfile->IsEnabled());

    display->Attach(conversion.get());
    conversion->Attach(histogram->GetImageObserver());
    conversion->Attach(lineProfile->GetImageObserver());

    m_displayAlive = display.get();
    m_display = std::move(display);
    m_statusBar = std::move(statusBar);
    m_histogram = std::move(histogram);
    m_lineProfile = std::move(lineProfile);
    m_conversion = std::move(conversion);
    SetWindowIcon(icon);
}

CDisplayableItem::~CDisplayableItem()
{
    // Detached first: a part someone else still holds must not feed, or be fed by, the rest.
    if (m_displayAlive)
        m_display->Detach(m_conversion.get());
    m_conversion->Detach(m_histogram->GetImageObserver());
    m_conversion->Detach(m_lineProfile->GetImageObserver());
    m_conversion.reset();
    m_lineProfile.reset();
    m_histogram.reset();
    m_statusBar.reset();
    m_display.reset();
}

CHistogramWidget* CDisplayableItem::GetHistogramWidget() const
{
    return m_histogram->GetWidget();
}

QWidget* CDisplayableItem::GetLineProfileWidget() const
{
    return m_lineProfile->GetView();
}

QStatusBar* CDisplayableItem::GetStatusBarWidget() const
{
    return m_statusBar->GetView();
}

void CDisplayableItem::SetWindowIcon(const QIcon& icon)
{
    for (QWidget* widget :
         {static_cast<QWidget*>(m_display.get()), static_cast<QWidget*>(GetStatusBarWidget()),
          static_cast<QWidget*>(GetHistogramWidget()), GetLineProfileWidget()})
        if (widget)
            widget->setWindowIcon(icon);
}

void CDisplayableItem::IsLastEnabled()
{
    emit SetConverterEnabled(m_lineProfile->IsEnabled() || m_histogram->IsEnabled());
}
