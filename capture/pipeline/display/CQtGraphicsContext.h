// Graphics context of the Qt back end: its type and display format, and its parent check.
#pragma once

#include <graphics_interfaces.h>

namespace Varnholt::KDL {

class CQtGraphicsContext : public IGraphicsContext {
public:
    CQtGraphicsContext() : IGraphicsContext(kGraphicsTypeQt, ZNX_BUS_FORMAT_BGRX8) {}
    // The parent is the widget the drawing widget becomes a child of: it must exist.
    bool IsValidParentContext(const void* parent) const override { return parent != nullptr; }
};

} // namespace Varnholt::KDL
