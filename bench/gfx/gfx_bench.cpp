// Presenting a 1280 x 1024 frame into a window of that size (software Direct3D at scale 1 and GDI
// copy) beside Qt drawing the same QImage into a QWidget; stretching 2048 x 2048 BGRX to
// 1000 x 1000 (Direct3D quad, GDI COLORONCOLOR) beside OpenCV's INTER_NEAREST resize on one thread.
// Prints the ratios. Needs an X display: without one it runs itself again under xvfb-run.
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "vh_bench_window.h"
#include "vh_bench_xvfb.h"

#include <vhgfx/d3d9.h>
#include <vhgfx/gdi.h>
#include <vhgfx/window.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vhgfx;

namespace {

// Times showing a 1280 x 1024 frame in a window and shrinking a 2048 x 2048 picture to 1000 x
// 1000, each by a Direct3D path, a GDI path and an outside anchor. Every benchmark builds its
// window, bitmaps and pixels before its loop, so only the drawing calls are timed. The pixels come
// from one fixed-seed generator, which gives all paths of equal size the same picture. main
// registers the six under names, runs them through a reporter, then looks their times up by those
// names to print ratios.
constexpr int kFrameW = 1280, kFrameH = 1024;
constexpr int kBigW = 2048, kBigH = 2048, kSmallW = 1000, kSmallH = 1000;

std::vector<uint32_t> randomPixels(size_t n)
{
    std::vector<uint32_t> v(n);
    std::mt19937 rng(11);
    // The mask clears the top byte, unused in the 32-bit X8R8G8B8 layout.
    for (auto& p : v)
        p = rng() & 0xFFFFFF;
    return v;
}

// A textured rectangle of w x h pixels at the back buffer's origin. The constructor fills only the
// system-memory surface; render() carries its pixels into the texture before it draws.
struct Quad {
    std::shared_ptr<IDirect3D9Ex> d3d;
    std::shared_ptr<IDirect3DDevice9Ex> device;
    std::shared_ptr<IDirect3DTexture9> texture;
    std::shared_ptr<IDirect3DSurface9> surface;
    std::shared_ptr<IDirect3DVertexBuffer9> vertices;

    Quad(HWND window, int backW, int backH, int texW, int texH, float w, float h)
    {
        Direct3DCreate9Ex(D3D_SDK_VERSION, d3d);
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = backW;
        pp.BackBufferHeight = backH;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.hDeviceWindow = window;
        pp.Windowed = true;
        // Direct3D 9 accepts source and destination rectangles in Present, as render() passes
        // them, only with the copy swap effect.
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        // Present must not wait for the vertical retrace, or the display's refresh rate would cap
        // the measurement.
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, 0, D3DCREATE_MULTITHREADED, &pp, nullptr, device);
        device->CreateTexture(texW, texH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                              texture);
        // UpdateSurface copies from system memory to the default pool, so this surface matches the
        // texture's size and format.
        device->CreateOffscreenPlainSurface(texW, texH, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, surface);
        auto pixels = randomPixels(static_cast<size_t>(texW) * texH);
        std::memcpy(surface->bits(), pixels.data(), pixels.size() * 4);
        // Four vertices of six floats (x, y, z, rhw, u, v) take 4 x 24 = 96 bytes; the stride and
        // vertex format in draw() must agree with this.
        device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_DEFAULT,
                                   vertices);
        // Direct3D 9 puts pixel centres on whole coordinates. For w = 1280 the edges lie at -0.01
        // and 1279.01, so centres 0 to 1279 are covered without any falling exactly on an edge.
        const float v[24] = {-0.01f, -0.01f,    0.5f, 1, 0, 0, w - 0.99f, -0.01f,    0.5f, 1, 1, 0,
                             -0.01f, h - 0.99f, 0.5f, 1, 0, 1, w - 0.99f, h - 0.99f, 0.5f, 1, 1, 1};
        void* p;
        vertices->Lock(0, 0, &p, 0);
        std::memcpy(p, v, sizeof v);
        vertices->Unlock();
    }
    void draw()
    {
        device->SetStreamSource(0, vertices, 0, 24);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        device->SetTexture(0, texture);
        device->BeginScene();
        // Two triangles of a strip share an edge and use up the four vertices.
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        device->EndScene();
    }
    // The display's whole Direct3D path: upload, quad, present.
    void render(const RECT& client)
    {
        std::shared_ptr<IDirect3DSurface9> level;
        texture->GetSurfaceLevel(0, level);
        device->UpdateSurface(surface.get(), nullptr, level.get(), nullptr);
        draw();
        device->Present(&client, &client, 0, nullptr);
    }
};

// A memory device context with a 32-bit bitmap selected into it, usable as source or target of a
// blit.
struct MemoryBitmap {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap;
    MemoryBitmap(int w, int h)
    {
        BITMAPINFO info;
        info.bmiHeader.biWidth = w;
        // A negative height makes the rows run from the top down, in the order the pixels are
        // generated.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biBitCount = 32;
        void* bits;
        bitmap = CreateDIBSection(dc, info, DIB_RGB_COLORS, &bits);
        SelectObject(dc, bitmap);
        auto pixels = randomPixels(static_cast<size_t>(w) * h);
        // At 32 bits per pixel the rows have no padding, so one copy fills the bitmap.
        std::memcpy(bits, pixels.data(), pixels.size() * 4);
    }
};

void presentD3D(benchmark::State& state)
{
    vhbench::BenchWindow window("vhgfx_bench", 1, kFrameW, kFrameH);
    Quad quad(window.hwnd(), kFrameW, kFrameH, kFrameW, kFrameH, kFrameW, kFrameH);
    const RECT client{0, 0, kFrameW, kFrameH};
    for (auto _ : state)
        quad.render(client);
}

void presentGDI(benchmark::State& state)
{
    vhbench::BenchWindow window("vhgfx_bench", 1, kFrameW, kFrameH);
    MemoryBitmap bitmap(kFrameW, kFrameH);
    for (auto _ : state) {
        HDC dc = GetDC(window.hwnd());
        BitBlt(dc, 0, 0, kFrameW, kFrameH, bitmap.dc, 0, 0, SRCCOPY);
    }
}

class ImageWidget : public QWidget {
public:
    ImageWidget() : image_(kFrameW, kFrameH, QImage::Format_RGB32)
    {
        auto pixels = randomPixels(static_cast<size_t>(kFrameW) * kFrameH);
        std::memcpy(image_.bits(), pixels.data(), pixels.size() * 4);
        // The image covers the whole widget, so Qt need not erase the background first, which
        // would add to the time.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, image_);
    }

private:
    QImage image_;
};

void presentQt(benchmark::State& state)
{
    ImageWidget widget;
    widget.resize(kFrameW, kFrameH);
    widget.show();
    // Lets the window system's events for showing the widget be handled before timing starts.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    for (auto _ : state)
        widget.repaint(); // paints into the backing store and flushes it to the window at once
}

void stretchD3D(benchmark::State& state)
{
    // The window can be small because this benchmark draws into the 1000 x 1000 back buffer and
    // never presents it.
    vhbench::BenchWindow window("vhgfx_bench", 1, 64, 64);
    Quad quad(window.hwnd(), kSmallW, kSmallH, kBigW, kBigH, kSmallW, kSmallH);
    for (auto _ : state)
        quad.draw();
}

void stretchGDI(benchmark::State& state)
{
    MemoryBitmap big(kBigW, kBigH), small(kSmallW, kSmallH);
    // The mode belongs to the destination context. COLORONCOLOR drops surplus pixels without
    // averaging, which makes it comparable to INTER_NEAREST.
    SetStretchBltMode(small.dc, COLORONCOLOR);
    for (auto _ : state)
        StretchBlt(small.dc, 0, 0, kSmallW, kSmallH, big.dc, 0, 0, kBigW, kBigH, SRCCOPY);
}

void stretchOpenCV(benchmark::State& state)
{
    cv::setNumThreads(1);
    auto pixels = randomPixels(static_cast<size_t>(kBigW) * kBigH);
    // The matrix borrows the vector's memory, so pixels must outlive it.
    cv::Mat big(kBigH, kBigW, CV_8UC4, pixels.data());
    // Allocated at its final size and type beforehand, so resize reuses it in each iteration.
    cv::Mat small(kSmallH, kSmallW, CV_8UC4);
    for (auto _ : state)
        cv::resize(big, small, small.size(), 0, 0, cv::INTER_NEAREST);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which cannot start without a display.
    vhbench::RequireDisplay(argc, argv);
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("present/d3d", presentD3D)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("present/gdi", presentGDI)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("present/qt", presentQt)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stretch/d3d", stretchD3D)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stretch/gdi", stretchGDI)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stretch/opencv", stretchOpenCV)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    // Our time over the anchor's, so lower is better: 3 ms against 2 ms prints 1.50. A zero anchor
    // time prints 0.00. The names must match the registered ones.
    auto ratio = [&](const char* ours, const char* anchor) {
        const double a = reporter.time(ours), b = reporter.time(anchor);
        std::printf("%-14s %8.3f ms   %-15s %8.3f ms   ratio %.2f\n", ours, a, anchor, b,
                    b > 0 ? a / b : 0.0);
    };
    std::printf("\n");
    ratio("present/d3d", "present/qt");
    ratio("present/gdi", "present/qt");
    ratio("stretch/d3d", "stretch/opencv");
    ratio("stretch/gdi", "stretch/opencv");
    return measured ? 0 : 1;
}
