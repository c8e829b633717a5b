// The row at the top of the tree while the devices are enumerated: a fixed text and an icon that
// cycles through eight frames.
#pragma once

#include "ModelItem.h"

#include <QIcon>
#include <QList>
#include <QTimer>

#include <mutex>
#include <string>

class CRefreshItem : public CModelItem {
    Q_OBJECT
public:
    CRefreshItem(const std::string& text, int intervalMs);
    ~CRefreshItem() override;

    // Each start begins again with the first frame; stopping keeps the icon shown last.
    void Start();
    void Stop();
    bool IsRunning();

private:
    void OnTimeout();

    QList<QIcon> m_frames;
    QTimer m_timer;
    int32_t m_interval;
    int32_t m_frameIndex = 0;
    std::mutex m_mutex;
    bool m_running = false;
};
