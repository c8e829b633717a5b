// RegKey: one open key of the registry stand-in under a root, opened and closed by path.
#pragma once

#include "RegStatus.h"
#include "RegValue.h"
#include "vh_registry.h"

#include <functional>
#include <optional>
#include <string>

namespace regkey {

// A predefined root of the registry.
enum class Root { None, CurrentUser, LocalMachine };

// The open key a handle stands for; nullptr is the null handle.
using HKEY = const vhreg::Key*;

class RegKey {
public:
    // A non-empty machine name asks for a remote registry, which the stand-in does not have:
    // every open then fails with ERROR_BAD_NETPATH.
    explicit RegKey(Root root, const std::string& machine = {});
    ~RegKey() = default; // the open key is a value; nothing to release
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Closes an open key, then opens path under the root; mask and path are kept whatever
    // the outcome. KEY_WOW64_64KEY / KEY_WOW64_32KEY choose the view of HKLM\SOFTWARE.
    LONG Open(const std::string& path, REGSAM mask);
    LONG Close();
    // Opens path, creating it when missing (the producer configuration editor writes).
    LONG Create(const std::string& path, REGSAM mask);

    HKEY Handle() const { return key_ ? &*key_ : nullptr; }
    const std::string& Path() const { return path_; }
    REGSAM Mask() const { return mask_; }

    // Reads type and data. An empty record is sized by a first query; a record whose buffer
    // is too small for the value is resized and read once more.
    LONG ReadValue(const std::string& name, RegValue& value) const;
    LONG WriteValue(const std::string& name, const RegValue& value);

private:
    LONG OpenOrCreate(const std::string& path, REGSAM mask, bool create);
    Root root_;
    bool remote_;
    std::optional<vhreg::Key> key_;
    REGSAM mask_ = 0;
    std::string path_;
};

// Maps a root and access mask onto the stand-in's hive and view.
vhreg::View ViewOf(REGSAM mask);
LONG StatusOf(vhreg::Status status);

// Runs between the size query and the read of ReadValue, so a test can change the value in
// between. Empty by default.
void SetReadValueHookForTesting(std::function<void()> hook);

} // namespace regkey
