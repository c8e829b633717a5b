// Camera-configuration control library stand-in (libznxccx64.so): the class CZcc that a host
// program creates per document, and FilterDllMsg.
//
// The control has one window, "Zarnic Control Centre", showing the flags it was made with and
// board 1's revisions and properties read through the core library. Parameter
// ZCC_PARAM_CONTROL_WINDOW answers that window (null until command ZCC_EXEC_CREATE_WINDOW makes
// it); setting ZCC_PARAM_SHOW to ZCC_SHOW_NORMAL (5) shows it. Failures go to the error handler
// given. For tests, the value FailWindowCreation (DWORD, non-zero) under
// HKEY_CURRENT_USER\Software\Varnholt\ZarnicControl makes the window's creation fail.
#pragma once

#include <cstdint>
#include <memory>

#define ZCC_EXPORT __attribute__((visibility("default")))

class QWidget;

typedef uint32_t eStat;
typedef uint32_t etZccParam;
typedef uint32_t etZccExec;
typedef void (*ZccErrorHandler)(const char* pszFunction, eStat status, const char* pszMessage);

constexpr eStat ZCC_OK = 0;
constexpr eStat ZCC_BAD_PARAMETER = 8;
constexpr eStat ZCC_FAILED = 15;

constexpr etZccParam ZCC_PARAM_CONTROL_WINDOW = 0x80010300u;
constexpr etZccParam ZCC_PARAM_SHOW = 0x80010400u;
constexpr etZccExec ZCC_EXEC_CREATE_WINDOW = 0x80020100u;
constexpr uintptr_t ZCC_SHOW_NORMAL = 5;

class ZCC_EXPORT CZcc {
public:
    CZcc(QWidget* parent, unsigned long flags, ZccErrorHandler handler);
    ~CZcc();
    CZcc(const CZcc&) = delete;
    CZcc& operator=(const CZcc&) = delete;

    eStat ParameterGet(etZccParam param, void* value);
    eStat ParameterSet(etZccParam param, void* value);
    eStat Exec(etZccExec command);

    unsigned long Flags() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Offers a host's event to the control's own windows; they need none: 0.
ZCC_EXPORT int FilterDllMsg(void* message);
