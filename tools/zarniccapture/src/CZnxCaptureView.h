// CZnxCaptureView: a "Camera" document's view; it owns the document's camera-configuration control.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class CZcc;
class QPrinter;

namespace zarnic {

class CZnxCaptureView : public QWidget {
    Q_OBJECT
public:
    CZnxCaptureView(unsigned long flags, QWidget* parent = nullptr);
    ~CZnxCaptureView() override;

    CZcc& Control() const { return *control_; }
    // Makes the control's window on first use and shows it every time.
    void ControlCentre();
    // The framework's printing of the view, which draws nothing: one empty page.
    void Print(QPrinter& printer);

    // Where failures are shown; a plain message box by default (tests take them instead).
    using MessageSink = std::function<void(const QString&)>;
    static void SetMessageSink(MessageSink sink);
    // Shows a failure to the user (or to the sink), over `parent`.
    static void ShowMessage(QWidget* parent, const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<CZcc> control_;
};

} // namespace zarnic
