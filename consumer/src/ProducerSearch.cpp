// Where the producer factory looks for producer files: the running program's folder, then the
// absolute folders of GENICAM_GENTL64_PATH. The current directory is never searched, nor a relative
// folder: anyone who can write there could plant a producer that the process would then run.
#include "TLFactory.h"

#include "WideText.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The folder of the running program's executable; empty when it cannot be read.
std::string ProgramFolder()
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return std::string();
    std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// The folder's resolved path; empty when it does not resolve.
std::string Resolved(const std::string& folder)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

} // namespace

void CTLFactory::FindProducerFiles(std::list<std::wstring>& files)
{
    std::vector<std::string> folders{ProgramFolder()};
    const std::string variable = NarrowText(GetGenTLPath());
    size_t start = 0;
    while (start <= variable.size()) {
        const size_t end = std::min(variable.find(':', start), variable.size());
        folders.push_back(variable.substr(start, end - start));
        start = end + 1;
    }
    std::set<std::string> searched;
    for (const std::string& folder : folders) {
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string resolved = Resolved(folder);
        if (resolved.empty() || !searched.insert(resolved).second)
            continue;
        ScanDirectory(WideText(folder), L"*.cti", files);
    }
}

void CTLFactory::ScanDirectory(const std::wstring& directory, const std::wstring& pattern,
                               std::list<std::wstring>& files)
{
    const std::string folder = NarrowText(directory);
    const std::string ending = NarrowText(pattern.substr(pattern.find_first_not_of(L'*')));
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
    if (!dir)
        return;
    const std::string prefix = folder.back() == '/' ? folder : folder + '/';
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.size() <= ending.size() ||
            name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        struct stat info {};
        if (stat((prefix + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue; // folders and links to anything but a regular file
        names.push_back(name);
    }
    std::sort(names.begin(), names.end()); // readdir has no order; byte order of the names
    for (const std::string& name : names)
        files.push_back(WideText(prefix + name));
}
