// The camera-configuration control stand-in: one "Zarnic Control Centre" window per control.
#include "zcc.h"

#include "vh_registry.h"
#include "znx.h"
#include "znx_ids.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Only a successful read of a non-zero value counts; a key that does not open means no failure.
// The registry is read at every call, so a test can switch the failure on and off while the
// program runs.
bool CreationFailsForTesting()
{
    auto key = vhreg::Key::open(vhreg::Hive::CurrentUser, "Software\\Varnholt\\ZarnicControl");
    uint32_t fail = 0;
    return key && key->getDword("FailWindowCreation", fail) == vhreg::Status::Ok && fail != 0;
}

// Board 1's revisions and properties as the core library gives them; a line saying so when the
// board does not open.
QString BoardText()
{
    // The core library has few handles for a whole process: each window's handle is destroyed again,
    // not only closed, or the windows of a long session would use them all up.
    struct Handle {
        // 0 means that nothing was created and there is nothing to release. The destructor covers
        // every way out of the function, whether or not the board opened.
        ZnxHandle value = 0;
        ~Handle()
        {
            if (value != 0) {
                ZNX_Close(&value);
                ZNX_Destroy(&value);
            }
        }
    } owned;
    // A reference, so that ZNX_Create writes straight into owned; with a copy the destructor would
    // still see 0 and the handle would never be released.
    ZnxHandle& handle = owned.value;
    if (ZNX_Create(&handle, nullptr) != ZNX_STATUS_OK)
        return "Core library not available.";
    uint32_t variant = ZNX_BOARD_DIGITAL, number = 0xC0010001u, channel = 0xC0010010u, mode = 0xC0010200u;
    // These four values select the board and are set before the open call.
    ZNX_ParameterSet(handle, ZNX_BOARD_VARIANT, &variant);
    ZNX_ParameterSet(handle, 0xC0070300u, &number);
    ZNX_ParameterSet(handle, 0xC0070400u, &channel);
    ZNX_ParameterSet(handle, 0xC0070500u, &mode);
    QString text;
    if (ZNX_Open(handle) != ZNX_STATUS_OK) {
        text = "Board 1 could not be opened.";
    } else {
        // Starting from 0 means that a revision the library does not fill in shows as 0x0.
        uint32_t hw = 0, sw = 0;
        const char* properties = nullptr;
        ZNX_ParameterGet(handle, ZNX_REV_HW, &hw);
        ZNX_ParameterGet(handle, ZNX_REV_SW, &sw);
        if (ZNX_ParameterGet(handle, ZNX_BOARD_PROPERTIES, &properties) != ZNX_STATUS_OK)
            properties = nullptr;
        // The text is built while the handle is still open, and fromUtf8 copies the library's
        // string, so nothing refers to it after the handle has gone. The properties are inserted
        // last, so a "%1" inside them is not taken for a placeholder. Revisions appear in
        // hexadecimal: 26 gives 0x1a.
        text = QString("Board 1\nHardware revision: 0x%1\nSoftware revision: 0x%2\n\n%3")
                   .arg(hw, 0, 16)
                   .arg(sw, 0, 16)
                   .arg(properties ? QString::fromUtf8(properties) : QString());
    }
    return text;
}

} // namespace

struct CZcc::Impl {
    QWidget* parent = nullptr;
    unsigned long flags = 0;
    ZccErrorHandler handler = nullptr;
    // Qt deletes child widgets with their parent, so the host's window may take this one with it.
    // QPointer then turns null by itself, where a plain pointer would dangle.
    QPointer<QWidget> window; // null until created; the window may be closed by the user

    // The handler is optional; without one the returned status is the only sign of a failure.
    void Report(const char* function, eStat status, const char* message) const
    {
        if (handler)
            handler(function, status, message);
    }
};

CZcc::CZcc(QWidget* parent, unsigned long flags, ZccErrorHandler handler) : impl_(std::make_unique<Impl>())
{
    impl_->parent = parent;
    impl_->flags = flags;
    impl_->handler = handler;
}

CZcc::~CZcc()
{
    // Harmless when the window was never made or has already gone with its parent, as the pointer
    // is null then. A window deleted here removes itself from its parent, so it is not deleted
    // twice.
    delete impl_->window.data();
}

unsigned long CZcc::Flags() const
{
    return impl_->flags;
}

eStat CZcc::ParameterGet(etZccParam param, void* value)
{
    if (value == nullptr) {
        impl_->Report("CZcc::ParameterGet", ZCC_BAD_PARAMETER, "NULL value pointer");
        return ZCC_BAD_PARAMETER;
    }
    switch (param) {
    // The caller's variable must be a whole pointer wide. Having no window is not an error: the
    // answer is null with ZCC_OK.
    case ZCC_PARAM_CONTROL_WINDOW:
        *static_cast<void**>(value) = impl_->window.data();
        return ZCC_OK;
    default:
        impl_->Report("CZcc::ParameterGet", ZCC_BAD_PARAMETER, "Unknown parameter");
        return ZCC_BAD_PARAMETER;
    }
}

eStat CZcc::ParameterSet(etZccParam param, void* value)
{
    switch (param) {
    case ZCC_PARAM_SHOW:
        if (!impl_->window) {
            impl_->Report("CZcc::ParameterSet", ZCC_FAILED, "Zarnic Control Centre window not created");
            return ZCC_FAILED;
        }
        // The value is a number carried in the pointer itself, not the address of one, and it is
        // never followed. 5 shows the window; anything else, null included, hides it.
        if (reinterpret_cast<uintptr_t>(value) == ZCC_SHOW_NORMAL) {
            impl_->window->show();
            // show() does nothing for a window that is already visible, so raise() is what brings
            // it out from behind others.
            impl_->window->raise();
        } else {
            impl_->window->hide();
        }
        return ZCC_OK;
    default:
        impl_->Report("CZcc::ParameterSet", ZCC_BAD_PARAMETER, "Unknown parameter");
        return ZCC_BAD_PARAMETER;
    }
}

eStat CZcc::Exec(etZccExec command)
{
    if (command != ZCC_EXEC_CREATE_WINDOW) {
        impl_->Report("CZcc::Exec", ZCC_BAD_PARAMETER, "Unknown command");
        return ZCC_BAD_PARAMETER;
    }
    // Repeating the command keeps the existing window and its text. This comes before the test
    // switch, so a forced failure affects only a window still to be made.
    if (impl_->window)
        return ZCC_OK;
    if (CreationFailsForTesting()) {
        impl_->Report("CZcc::Exec", ZCC_FAILED, "Failed to create the Zarnic Control Centre window");
        return ZCC_FAILED;
    }
    // A top-level tool window that belongs to the host's window.
    auto* window = new QWidget(impl_->parent, Qt::Window | Qt::Tool);
    window->setWindowTitle("Zarnic Control Centre");
    // The layout makes each label added to it a child of the window, so deleting the window frees
    // them too. The object names let other code find the labels with findChild.
    auto* layout = new QVBoxLayout(window);
    auto* flags = new QLabel(QString("Flags: 0x%1").arg(static_cast<qulonglong>(impl_->flags), 0, 16));
    flags->setObjectName("flags");
    layout->addWidget(flags);
    // The board is read once, while the window is being made; the text does not follow later
    // changes.
    auto* board = new QLabel(BoardText());
    board->setObjectName("board");
    layout->addWidget(board);
    window->resize(320, 200);
    // The window is still hidden at this point and appears only when ZCC_PARAM_SHOW is set.
    impl_->window = window;
    return ZCC_OK;
}

int FilterDllMsg(void*)
{
    return 0;
}
