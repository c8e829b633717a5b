// Fuzz target: a command line of arbitrary arguments (the input split at its zero bytes, a leading
// byte choosing the count the caller claims and whether it passes a record at all) split into
// program, options and file names.
// The arguments live in plain arrays rather than standard containers: the harness stays small
// beside the parser, so its coverage says how much of the parser and its error report is reached.
#include "krt_image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A text field of the record ends within its bytes.
bool ends(const char* field)
{
    return std::memchr(field, '\0', KRT_CMD_TEXT) != nullptr;
}

// What a successful split leaves: the count as given, the lists' counts within them, every text
// ending in its field, options starting with '-' and file names not.
bool soundRecord(const tKRT_CommandLine& record, int32_t count)
{
    bool sound = record.iArgCount == count && unsigned(record.iOptionCount) <= KRT_CMD_OPTIONS &&
                 unsigned(record.iFileCount) <= KRT_CMD_FILES && ends(record.szProgram);
    for (int i = 0; i < KRT_CMD_OPTIONS; ++i)
        sound &= ends(record.aszOptions[i]) && (i >= record.iOptionCount || record.aszOptions[i][0] == '-');
    for (int i = 0; i < KRT_CMD_FILES; ++i)
        sound &= ends(record.aszFiles[i]) && (i >= record.iFileCount || record.aszFiles[i][0] != '-');
    return sound;
}

// The last text the default error handler showed, instead of standard error.
char g_notice[512];

int32_t recordNotice(const char*, const char* text)
{
    std::strncpy(g_notice, text, sizeof g_notice - 1);
    return 1;
}

// Errors go through the default handler, whose notice is kept rather than written out.
const bool g_quiet =
    KRT_NoticeInstall(recordNotice) == 0 && KRT_ErrHandlerInstall(KRT_ErrHandlerDefault) == 0;

// The arguments' text and their addresses; longer inputs are not tried.
constexpr size_t kMaxInput = 65536;
char g_text[kMaxInput];
char* g_args[kMaxInput + 1];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInput || !g_quiet)
        return 0;
    const uint8_t mode = data[0];

    // The arguments: the bytes after the first, split at their zero bytes (one more argument than
    // zero bytes, as many as there are bytes at most).
    std::memcpy(g_text, data + 1, size - 1);
    g_text[size - 1] = '\0';
    int32_t given = 0;
    for (size_t at = 0; at < size; at += std::strlen(&g_text[at]) + 1)
        g_args[given++] = &g_text[at];
    g_args[given] = nullptr;

    // The count a caller passes: the arguments' own, or one past them with a null last entry as C's
    // argv has it, or fewer, or none.
    int32_t count = given;
    switch (mode % 4) {
    case 1:
        count = given + 1;
        break;
    case 2:
        count = 0;
        break;
    case 3:
        count = given - (given + 1) / 2;
        break;
    }
    char** passed = mode & 4 ? nullptr : g_args;

    if (mode & 8) {
        // No record to fill: a bad parameter, reported by name, never a success.
        g_notice[0] = '\0';
        if (KRT_Util_ParseCommand(nullptr, count, passed) == 0 ||
            !std::strstr(g_notice, "KRT_Util_ParseCommand"))
            std::abort();
        return 0;
    }

    tKRT_CommandLine record;
    std::memset(&record, 0xA5, sizeof record);
    if (KRT_Util_ParseCommand(&record, count, passed) != 0 || !soundRecord(record, count))
        std::abort();
    return 0;
}
