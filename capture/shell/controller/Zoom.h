// Zoom steppers: the next larger and next smaller zoom value of a display from the current one.
#pragma once

// Display zoom values: 1 (also 0) is 100 %, positive values magnify, negative values reduce.
class IZoom {
public:
    virtual ~IZoom() = default;
    virtual int Next(int zoom) const = 0;
    virtual int Previous(int zoom) const = 0;
};

// Fixed steps from 100 %: with step 2 the values run 2, 4, 6 upwards and -2, -4 downwards, and a
// step back towards 100 % lands on 0, which the display shows as 100 %.
class CZoom_Inc : public IZoom {
public:
    explicit CZoom_Inc(int step) : m_step(step) {}
    int Next(int zoom) const override { return Centred(zoom) + m_step; }
    int Previous(int zoom) const override { return Centred(zoom) - m_step; }

private:
    static int Centred(int zoom) { return zoom == 1 || zoom == -1 ? 0 : zoom; }
    int m_step;
};
