// The device tree's mirror of the hardware.
#include "HardwareNode.h"

#include "GenTLItem.h"

#include <algorithm>
#include <stdexcept>

// Keeps an ownership tree: a node enters under a parent through Append or InsertChild, which take
// it over and set its back pointer, and leaves through Remove, which hands it back to the caller.
// Raw node pointers stay valid while siblings come and go, since the vector moves only the owning
// pointers.
CHardwareNode::CHardwareNode(std::unique_ptr<CGenTLItem> item) : m_item(std::move(item)) {}

CHardwareNode::~CHardwareNode()
{
    // Popping from the back fixes the order, which the vector's own destructor does not promise;
    // this node's row still exists meanwhile.
    while (!m_children.empty())
        m_children.pop_back();
}

CHardwareNode* CHardwareNode::Append(std::unique_ptr<CHardwareNode> node)
{
    node->m_parent = this;
    m_children.push_back(std::move(node));
    return m_children.back().get();
}

CHardwareNode* CHardwareNode::InsertChild(std::unique_ptr<CHardwareNode> node, CHardwareNode* after)
{
    auto at = std::find_if(m_children.begin(), m_children.end(),
                           [after](const auto& c) { return c.get() == after; });
    if (after && !m_children.empty() && at == m_children.end())
        throw std::invalid_argument("Failing inserting item, 'after' item does not exist in the Tree");
    node->m_parent = this;
    // A null `after` matches no child, so the end position is turned into the front; with children
    // A and B and `after` A, the result is A, node, B.
    auto inserted = m_children.insert(at == m_children.end() ? m_children.begin() : at + 1, std::move(node));
    return inserted->get();
}

std::unique_ptr<CHardwareNode> CHardwareNode::Remove(CHardwareNode* child)
{
    auto at = std::find_if(m_children.begin(), m_children.end(),
                           [child](const auto& c) { return c.get() == child; });
    if (at == m_children.end())
        return nullptr;
    // Ownership is moved out before the erase, which would otherwise delete the child and its
    // subtree.
    std::unique_ptr<CHardwareNode> taken = std::move(*at);
    m_children.erase(at);
    taken->m_parent = nullptr;
    return taken;
}

CHardwareNode* CHardwareNode::FindChild(const QString& identifier) const
{
    for (const auto& child : m_children)
        if (child->m_item && child->m_item->GetIdentifier() == identifier)
            return child.get();
    return nullptr;
}
