// The call pattern shared by the conversion operations (set-up, strip state, last-strip clip, worker frame).
#include "conversion.h"
#include "image_view.h"
#include "strip_protocol.h"

#include "krt_convert.h"

namespace krt {

// convertStrip sets this just before its row loop, because RowFn has no argument for a colour map.
// Each thread has its own pointer, so concurrent strips don't replace each other's map.
thread_local const uint8_t* t_rowColourMap = nullptr;

// Set-up runs the hook and returns with nothing checked. With check set, the new description must
// pass the image check and fit the fixed buffer before the hook runs.
uint32_t describeOutput(const Conversion& c, uint32_t input, uint32_t output, bool setup, bool check)
{
    tKRT_Image* out = record(output);
    if (!out)
        return KRT_image_copy_parameters(input, output); // reports the missing output
    // Saved before the parameter copy, which can overwrite it; finishOutput is handed the earlier
    // width.
    const uint16_t previousDataWidth = out->uiDataWidth;
    FixedBufferCheck buffer(*out);
    if (uint32_t st = KRT_image_copy_parameters(input, output))
        return st;
    KRT_image_set_parameter(output, KRT_PARAM_TYPE, c.target);
    if (setup) {
        if (c.finishOutput)
            c.finishOutput(*out, true, previousDataWidth);
        buffer.keep(); // set-up describes the output, the strips fill it
        return 0;
    }
    if (check) {
        if (uint32_t st = KRT_image_check(output))
            return fail(c.name, st, "Corrupt image");
        if (buffer.outgrown())
            return fail(c.name, kUnsupported, "Image larger than the output's fixed buffer");
    }
    if (c.finishOutput)
        c.finishOutput(*out, false, previousDataWidth);
    return 0;
}

// Runs the real call's hook and prepare step on the staged record. Only the status counts here;
// convertStrip calls prepare again for the param its rows use.
uint32_t rehearseOutput(const Conversion& c, uint32_t input, uint32_t output)
{
    const tKRT_Image* out = record(output);
    const uint16_t previousDataWidth = out ? out->uiDataWidth : 0;
    return rehearseDescription(c.name, input, output, c.target, [&](tKRT_Image& staged) -> uint32_t {
        if (c.finishOutput)
            c.finishOutput(staged, false, previousDataWidth);
        uint32_t param = 0;
        return c.prepare ? c.prepare(*record(input), staged, param) : 0;
    });
}

// Both records must exist and the output must already be described. Its own tests all come before
// replaceStrip, so a refusal by them leaves the output's pixels alone.
uint32_t convertStrip(const Conversion& c, uint32_t input, uint32_t output)
{
    tKRT_Image* in = record(input);
    tKRT_Image* out = record(output);
    if (uint32_t viewSt = krt::checkView(c.worker, *in, krt::Extent::Strip))
        return viewSt;
    RowFn row = c.rowFor(*in, *out);
    if (!row)
        return fail(c.worker, kUnsupported, "Unsupported image format");
    uint32_t param = 0;
    if (c.prepare)
        if (uint32_t st = c.prepare(*in, *out, param))
            return st;
    // The shorter strip sets the count: 16 input lines against 10 output lines convert 10, so
    // neither strip is overrun.
    const uint32_t lines = in->uiStripLines < out->uiStripLines ? in->uiStripLines : out->uiStripLines;
    if (fixedBufferOverrun(*out, lines))
        return fail(c.worker, kUnsupported, "Image larger than the output's fixed buffer");
    if (uint32_t st = replaceStrip(output))
        return st;
    t_rowColourMap = in->pCmap;
    const uint8_t* src = in->pData;
    uint8_t* dst = out->pData;
    for (uint32_t line = 0; line < lines; ++line, src += in->uiBytesPerLine, dst += out->uiBytesPerLine)
        row(src, dst, in->uiWidth, param);
    return 0;
}

uint32_t convertWholeImage(const Conversion& c, uint32_t input, uint32_t output, uint32_t mode)
{
    tKRT_Image* in = record(input);
    if (uint32_t st = requireWholeImage(c.name, *in))
        return st;
    const FixedBuffers call({output});
    const bool converts = uint16_t(mode) == KRT_STRIP_PROCESS || c.everyMode;
    if (converts)
        if (uint32_t st = checkLines(c.worker, *in, in->uiHeight))
            return st;
    if (uint32_t st = rehearseOutput(c, input, output))
        return st;
    // Set before describeOutput copies the parameters, so the output's strip covers the full
    // height. An input 480 lines high that arrives with 500 strip lines continues with 480.
    in->uiStripLines = in->uiHeight;
    if (uint32_t st = describeOutput(c, input, output, false, true))
        return st;
    if (!converts)
        return 0;
    return convertStrip(c, input, output);
}

// The first call finds the state idle, describes the output and turns it busy; later calls go on
// from count, the lines already converted. The last strip or a reset makes it idle again.
uint32_t runStrips(const Conversion& c, uint32_t input, uint32_t output, uint32_t mode,
                   uint32_t (*worker)(const Conversion&, uint32_t, uint32_t))
{
    tKRT_Image* in = record(input);
    const FixedBuffers call({output});
    StripState& s = *c.state;
    s.claimFor({input, output});
    const uint16_t m = uint16_t(mode);
    // What this call converts is known before anything changes: the lines of its strip (the last one cut to
    // the height) must lie in the input's buffer, and a new image's output must take its description.
    const bool idle = s.state == kIdle;
    // Going through uint32_t avoids sign extension; 64 bits keep the following sum from wrapping.
    const uint64_t done = idle ? 0 : uint64_t(uint32_t(s.count));
    const bool last = done + in->uiStripLines >= in->uiHeight;
    // With height 100 and strips of 32, three strips leave done at 96. 96 + 32 passes the height,
    // so this strip is the last and has 4 lines. The zero case prevents a wrapped subtraction.
    const uint32_t lines = !last ? in->uiStripLines : done < in->uiHeight ? in->uiHeight - uint32_t(done) : 0;
    if (m == KRT_STRIP_PROCESS)
        if (uint32_t st = checkLines(c.worker, *in, lines))
            return idle ? st : stripFailed(s, st);
    if (idle) {
        if (uint32_t st = rehearseOutput(c, input, output))
            return st;
        if (c.buildTables)
            if (uint32_t st = c.buildTables(input))
                return st;
        s.count = 0;
        if (uint32_t st = describeOutput(c, input, output, false, true))
            return st;
        // Turned busy only after the steps that can refuse, so a failed start stays idle and the
        // next call starts over.
        s.state = kBusy;
        s.bind({input, output});
    }
    // Placed after the idle step, so a reset on an idle state still describes the output first.
    if (m == KRT_STRIP_RESET) {
        s.state = kIdle;
        return 0;
    }
    // Other modes leave count alone, so the next process call takes this same strip.
    if (m != KRT_STRIP_PROCESS)
        return 0;
    tKRT_Image* out = record(output);
    const uint32_t outLines = out->uiStripLines;
    out->uiStripLines = in->uiStripLines;
    if (!last) {
        if (uint32_t st = worker(c, input, output)) {
            out->uiStripLines = outLines;
            return stripFailed(s, st);
        }
        s.count += int32_t(in->uiStripLines);
        return 0;
    }
    const uint32_t inLines = in->uiStripLines;
    // Only the input is cut: convertStrip takes the smaller strip, so 4 lines against 32 convert
    // 4. If the worker fails, both counts are put back.
    in->uiStripLines = lines;
    const uint32_t st = worker(c, input, output);
    if (st != 0) {
        in->uiStripLines = inLines;
        out->uiStripLines = outLines;
    }
    // Reached after a worker failure too: an error here also ends the sequence.
    s.state = kIdle;
    return st;
}

uint32_t runConversion(const Conversion& c, uint32_t input, uint32_t output, uint32_t mode)
{
    if (uint32_t st = KRT_image_check(input))
        return fail(c.name, st, "Corrupt image");
    tKRT_Image* in = record(input);
    if (in->uiStripLines == 0)
        return describeOutput(c, input, output, true, false);
    if (in->uiType == c.copyType)
        return KRT_image_copy(input, output);
    if (uint32_t st = requireDistinct(c.name, {input}, {output}))
        return st;
    if (!record(output))
        return fail(c.name, status(KRT_ERR_INVALID_HANDLE), "Output image does not exist");
    // An inputTest replaces both common tests, format and Y16 data width; convertStrip still
    // refuses a format that has no row function.
    if (c.inputTest) {
        if (uint32_t st = c.inputTest(c.name, *in))
            return st;
    } else {
        if (!c.rowFor(*in, *record(output)))
            return fail(c.name, kUnsupported, "Unsupported image format");
        // A 16-bit grey sample is brought to 8 bits by shifting right by (data width - 8).
        if (in->uiType == KRT_Y16 && in->uiDataWidth < 8)
            return fail(c.name, status(KRT_ERR_CORRUPT_IMAGE), "Data width must be > 7 for Y16");
    }
    if (c.pattern == Pattern::WholeImage)
        return convertWholeImage(c, input, output, mode);
    if (c.pattern == Pattern::Strips)
        return runStrips(c, input, output, mode, convertStrip);

    // Each call converts the strip it is given, once its lines are known to lie in the input's buffer and
    // the output to take its description.
    const FixedBuffers call({output});
    const bool converts = uint16_t(mode) == KRT_STRIP_PROCESS || c.everyMode;
    if (converts)
        if (uint32_t st = checkLines(c.worker, *in, in->uiStripLines))
            return st;
    if (uint32_t st = rehearseOutput(c, input, output))
        return st;
    if (converts && c.buildTables)
        if (uint32_t st = c.buildTables(input))
            return st;
    if (uint32_t st = describeOutput(c, input, output, false, true))
        return st;
    if (!converts)
        return 0;
    // convertStrip takes the smaller strip, so 20 input lines against a height of 16 convert 16.
    if (c.clipToHeight && in->uiStripLines >= in->uiHeight)
        record(output)->uiStripLines = in->uiHeight;
    return convertStrip(c, input, output);
}

} // namespace krt
