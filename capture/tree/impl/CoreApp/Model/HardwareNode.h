// One node of the device tree's mirror of the hardware: the real parent/child structure of
// producers, interfaces, devices and streams, from which the rows of either layout are laid out.
#pragma once

#include <QString>

#include <memory>
#include <vector>

class CGenTLItem;

// A node owns its children and its row: the rows are only lent to the Qt tree while they are shown,
// and every row is taken back out of it before its node goes.
class CHardwareNode {
public:
    CHardwareNode() = default;
    explicit CHardwareNode(std::unique_ptr<CGenTLItem> item);
    // Children go last first, each with its row.
    ~CHardwareNode();
    CHardwareNode(const CHardwareNode&) = delete;
    CHardwareNode& operator=(const CHardwareNode&) = delete;

    CGenTLItem* GetItem() const { return m_item.get(); }
    CHardwareNode* GetParent() const { return m_parent; }
    const std::vector<std::unique_ptr<CHardwareNode>>& GetChildren() const { return m_children; }

    CHardwareNode* Append(std::unique_ptr<CHardwareNode> node);
    // Right behind `after` when it is a child, first when it is null or there are no children; an
    // `after` that is not a child of a parent with children raises std::invalid_argument.
    CHardwareNode* InsertChild(std::unique_ptr<CHardwareNode> node, CHardwareNode* after);
    // The child taken out, with its subtree; null when it is not a child.
    std::unique_ptr<CHardwareNode> Remove(CHardwareNode* child);
    // The first child whose row has the identifier.
    CHardwareNode* FindChild(const QString& identifier) const;

private:
    std::unique_ptr<CGenTLItem> m_item;
    CHardwareNode* m_parent = nullptr;
    std::vector<std::unique_ptr<CHardwareNode>> m_children;
};
