// Ties the line-profile model of one displayed image source to its view: the 500 ms calculation
// clock, the drawing of each profile and the operator's segment entries.
#pragma once

#include "lineprofile/LineProfileModel.h"
#include "lineprofile/LineProfileWidget.h"

#include "QualifiedError.h"

#include <QObject>
#include <QTimer>

#include <string>

class CLineProfileController : public QObject {
    Q_OBJECT
public:
    explicit CLineProfileController(std::string name, QObject* parent = nullptr);
    ~CLineProfileController() override;

    IImageObserver* GetImageObserver() const { return m_model; }
    QWidget* GetView() const { return m_view; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

signals:
    void EnableStateChanged(bool enabled);

private slots:
    void OnCalculateLineProfile();
    void OnCalculateColumnProfile();
    void ApplyRoi();
    void OnReset();
    void LineProfileReady();
    void OnAutoRescaleAxis(bool on);
    void ViewDestroyed(QObject* pObject);
    void OnQCustomPlotMouseMoveEvent(QMouseEvent* event);
    void OnImageNotSupported(CQualifiedError error);

private:
    CLineProfileModel* m_model = nullptr;
    CLineProfileWidget* m_view = nullptr;
    int32_t m_length = 1;
    CQualifiedError m_lastError;
    QTimer* m_timer = nullptr;
    bool m_enabled = false;
    bool m_autoRescale = true;
    bool m_rowMode = true;
    std::string m_name;
};
