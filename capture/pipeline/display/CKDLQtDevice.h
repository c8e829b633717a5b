// The drawing widget of the Qt back end: paints the last presented frame on the GUI thread.
#pragma once

#include "CQtFrameStore.h"

#include <QBrush>
#include <QWidget>

#include <memory>

namespace Varnholt::KDL {

class CKDLQtDevice : public QWidget {
    Q_OBJECT
public:
    CKDLQtDevice(uint32_t width, uint32_t height, std::shared_ptr<CQtFrameStore> store, QWidget* parent);

    QSize sizeHint() const override { return m_sizeHint; }
    QSize minimumSizeHint() const override { return m_sizeHint; }
    // GUI thread only; the widget takes the new size at once.
    void SetSizeHint(uint32_t width, uint32_t height);
    const std::shared_ptr<CQtFrameStore>& Store() const { return m_store; }

signals:
    // Emitted by a presentation on the processing thread; reaches OnUpdate queued.
    void Update();

public slots:
    void OnUpdate();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<CQtFrameStore> m_store;
    QSize m_sizeHint;
    // Holds its own copy of the frame: painting never reads the storage. Guarded by the store's mutex.
    QBrush m_brush;
};

} // namespace Varnholt::KDL
