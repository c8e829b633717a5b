// Shared ownership of a widget that Qt may parent while it is shown (a sub-window or a dock).
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>

// The last owner takes the widget out of its Qt parent before deleting it, so the parent does not
// delete it a second time; a widget Qt destroyed already (its parent went first) is not deleted again.
template <typename T, typename... Args> std::shared_ptr<T> MakeSharedWidget(Args&&... args)
{
    auto widget = std::make_unique<T>(std::forward<Args>(args)...);
    QPointer<T> guard(widget.get());
    return std::shared_ptr<T>(widget.release(), [guard](T*) {
        if (!guard)
            return;
        guard->setParent(nullptr);
        std::unique_ptr<T> owned(guard.data());
    });
}
