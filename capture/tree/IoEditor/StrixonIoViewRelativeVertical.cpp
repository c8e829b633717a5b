// The vertical relative page.
#include "IoEditor/StrixonIoViewRelativeVertical.h"

// Stacks each kind's output above its input in one column; withCc is false, so ccOut is null and
// must stay out of the list.
CStrixonIoViewRelativeVertical::CStrixonIoViewRelativeVertical(QWidget* parent)
    : QWidget(parent), m_groups(this, false)
{
    auto* layout = new QVBoxLayout(this);
    for (QWidget* group :
         std::initializer_list<QWidget*>{m_groups.ttlOut, m_groups.ttlIn, m_groups.optoOut, m_groups.optoIn,
                                         m_groups.rs422Out, m_groups.rs422In})
        layout->addWidget(group);
}
