// Children of a module: the discovery-list merge and the opened-children rules.
#include "BaseImplementation.h"
#include "TLErrors.h"

#include <gtest/gtest.h>

using namespace GenICam_GenTL::Client;

namespace {

struct Info {
    explicit Info(std::string i) : id(std::move(i)) {}
    const std::string& GetID() const { return id; }
    std::string id;
};

struct Child {
    explicit Child(std::string n, CBaseImplementation<Child, Info>* p = nullptr)
        : name(std::move(n)), parent(p)
    {
    }
    const std::string& GetModuleName() const { return name; }
    // Needs a non-null parent and self already set; before that, lock() yields a null pointer.
    void Close() { parent->ReleaseChild(self.lock()); }
    std::string name;
    CBaseImplementation<Child, Info>* parent;
    // Weak, because a shared_ptr to itself would keep the child alive for ever.
    std::weak_ptr<Child> self;
};

using Base = CBaseImplementation<Child, Info>;

std::list<std::shared_ptr<Info>> infos(std::initializer_list<const char*> ids)
{
    std::list<std::shared_ptr<Info>> out;
    for (const char* id : ids)
        out.push_back(std::make_shared<Info>(id));
    return out;
}

std::vector<std::string> ids(Base& base)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < base.GetNumChildInfos(); ++i)
        out.push_back(base.GetChildName(i));
    return out;
}

TEST(UpdateChildInfos, MergeKeepsNewRecordsAndReportsChanges)
{
    // The expected order puts ids already known first, in the update's order, then new ones: {a}
    // updated with {c, a} gives {a, c}. Reordering alone, as in {a, b} to {b, a}, counts as no
    // change.
    struct Case {
        std::initializer_list<const char*> before, update;
        std::vector<std::string> after;
        bool changed;
    } cases[] = {
        {{}, {"a", "b"}, {"a", "b"}, true}, {{"a", "b"}, {"b", "a"}, {"b", "a"}, false},
        {{"a", "b"}, {"b"}, {"b"}, true},   {{"a"}, {"c", "a"}, {"a", "c"}, true},
        {{"a", "b"}, {}, {}, true},         {{}, {}, {}, false},
    };
    for (const Case& c : cases) {
        Base base;
        base.UpdateChildInfos(infos(c.before));
        auto update = infos(c.update);
        EXPECT_EQ(base.UpdateChildInfos(update), c.changed);
        EXPECT_EQ(ids(base), c.after);
        // front() on an empty list is undefined. The comparison is by pointer, so an old record
        // with the same id would fail it.
        if (!update.empty()) {
            EXPECT_EQ(base.FindChild(update.front()->id.c_str()), update.front()) << "the new object is kept";
        }
    }
}

TEST(BaseImplementation, ChildRulesAndMessages)
{
    Base base;
    base.UpdateChildInfos(infos({"a"}));
    EXPECT_THROW(base.FindChild("b"), invalidparameter_error);
    // With one record, index 1 is the first one out of range.
    EXPECT_THROW(base.GetChildName(1), invalidparameter_error);
    auto child = std::make_shared<Child>("a", &base);
    child->self = child;
    base.AddChild(child);
    try {
        // A different object with the same name must be refused; it needs no parent since it is
        // never closed.
        base.AddChild(std::make_shared<Child>("a"));
        FAIL();
    } catch (const resourceinuse_error& e) {
        EXPECT_STREQ(e.what(), "Child already opened.");
    }
    EXPECT_TRUE(base.IsChildOpened("a"));
    base.CloseChildren();
    EXPECT_FALSE(base.IsChildOpened("a"));
    // Closing the children is expected to empty the discovery list too.
    EXPECT_EQ(base.GetNumChildInfos(), 0u);
    // The local shared_ptr keeps the child alive, so its name can still appear in the message.
    try {
        base.ReleaseChild(child);
        FAIL();
    } catch (const invalidhandle_error& e) {
        EXPECT_STREQ(e.what(), "Couldn't find Child in list of opened children (a).");
    }
}

} // namespace
