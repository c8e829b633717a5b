// The shared call pattern of the conversion operations: set-up calls, strip states and the strip worker.
#pragma once

#include "krt_internal.h"

namespace krt {

// Converts one line of width pixels; param carries what the pixel rule needs (a shift, as a rule).
using RowFn = void (*)(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t param);

enum class Pattern {
    Strips,    // strip by strip with a process-wide strip state
    PerCall,   // each call converts the strip it is given
    WholeImage // the input's strip is made to cover the whole image
};

struct Conversion {
    const char* name;
    const char* worker;
    uint16_t target;
    Pattern pattern;
    StripState* state;                                            // Strips only
    uint16_t copyType;                                            // input copied unchanged
    RowFn (*rowFor)(const tKRT_Image& in, const tKRT_Image& out); // null: not converted
    uint32_t (*prepare)(const tKRT_Image& in, const tKRT_Image& out, uint32_t& param); // in the worker
    void (*finishOutput)(tKRT_Image& out, bool setup, uint16_t previousDataWidth); // after the type is set
    // Operations with input tests of their own (texts, order) make them here in place of the common ones;
    // a failure is reported by the test.
    uint32_t (*inputTest)(const char* name, const tKRT_Image& in) = nullptr;
    uint32_t (*buildTables)(uint32_t input) = nullptr; // shared tables made on the idle step (Strips) or
                                                        // before a strip (PerCall)
    bool everyMode = false;              // PerCall: converts a non-empty strip whatever the mode
    bool clipToHeight = false;           // PerCall: a strip longer than the image is cut to the height
};

// The input's colour map while a strip worker runs its rows (for rows that read paletted pixels).
extern thread_local const uint8_t* t_rowColourMap;

// Runs one conversion call (input, output, mode) with the steps every operation shares.
uint32_t runConversion(const Conversion& c, uint32_t input, uint32_t output, uint32_t mode);

// The strip worker: a fresh output strip, then every line of the input's strip through the row rule.
uint32_t convertStrip(const Conversion& c, uint32_t input, uint32_t output);

// Gives the output the input's description and the conversion's pixel type.
uint32_t describeOutput(const Conversion& c, uint32_t input, uint32_t output, bool setup, bool check);

// The description a converting call is to give its output, made first on a scratch image: a description that
// fails its check, outgrows the output's fixed buffer or that the worker would refuse, refuses the call
// before the output changes (a call checks all it needs, then describes and fills its output).
uint32_t rehearseOutput(const Conversion& c, uint32_t input, uint32_t output);

// The whole input converted in one call, once the operation's own input tests passed: every line must lie in
// the input's buffer before the output is described.
uint32_t convertWholeImage(const Conversion& c, uint32_t input, uint32_t output, uint32_t mode);

// The strip sequence of a strip-wise operation once its own input tests passed; worker converts one strip.
uint32_t runStrips(const Conversion& c, uint32_t input, uint32_t output, uint32_t mode,
                   uint32_t (*worker)(const Conversion&, uint32_t, uint32_t));

constexpr uint32_t kUnsupported = status(KRT_ERR_NOT_SUPPORTED);

// Shift that brings a 16-bit grey sample of the given data width to 8 bits.
inline uint32_t greyShift(const tKRT_Image& image)
{
    return image.uiDataWidth > 8 ? image.uiDataWidth - 8u : 0u;
}

} // namespace krt
