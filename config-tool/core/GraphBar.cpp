/*
 * Computes the signal-bar cell's bands, label placement, margins, ticks and mouse-set values as
 * plain numbers. The constructor builds a colour scheme through the same setters a caller uses.
 * Arrange turns a cell rectangle and number into filled bands, a remainder, margin strips and
 * ticks. Press records the cell and returns the pressed percentage, and Move then reads drag
 * positions clamped to that cell, so Move does nothing before a Press. The direction picks the
 * axis: 1 top to bottom, 2 left to right, 3 right to left, 4 bottom to top.
 */
#include "core/GraphBar.h"

#include <algorithm>
#include <cmath>

namespace graphbar {

namespace {

bool alongX(int direction)
{
    // Directions 2 and 3 run along x. Directions 1 and 4 run along y.
    return direction == 2 || direction == 3;
}

// Coordinates of the edges at 0 % and at 100 %.
std::pair<int, int> axisEdges(int direction, const Rect& r)
{
    // Any direction other than 1, 3 and 4, 2 included, fills from left to right.
    switch (direction) {
    case 1: return {r.top, r.bottom};
    case 3: return {r.right, r.left};
    case 4: return {r.bottom, r.top};
    default: return {r.left, r.right};
    }
}

// The part of b between two positions along the axis.
Rect span(int direction, const Rect& b, int from, int to)
{
    // Ordering the two positions keeps the rectangle normal when the axis runs backwards, as in
    // directions 3 and 4.
    const int lo = std::min(from, to);
    const int hi = std::max(from, to);
    return alongX(direction) ? Rect{lo, b.top, hi, b.bottom} : Rect{b.left, lo, b.right, hi};
}

} // namespace

int ClampedPercent(std::optional<double> number)
{
    // Nothing or NaN gives 0. Other values are clamped, then truncated: 99.9 gives 99, -5 gives 0
    // and 250 gives 100.
    if (!number || std::isnan(*number))
        return 0;
    return static_cast<int>(std::clamp(*number, 0.0, 100.0));
}

GraphBar::GraphBar(int adjustable, int tickStep, int scheme)
{
    m_bAdjustable = adjustable != 0;
    SetTickStep(tickStep);
    // Gives 100 one-percent bands all in one colour.
    auto uniform = [&](Rgb colour) {
        SetBandCount(100);
        for (int k = 0; k < 100; ++k) {
            SetBandEnd(k, k + 1);
            SetBandColor(k, colour);
        }
    };
    switch (scheme) {
    case 0:
        // SetBandEnd refuses an end not above the previous band's end, so the ends are set in
        // ascending order.
        SetBandCount(1);
        SetBandEnd(0, 100);
        SetBandColor(0, {24, 134, 24});
        break;
    case 1:
        SetBandCount(3);
        SetBandEnd(0, 50);
        SetBandEnd(1, 90);
        SetBandEnd(2, 100);
        SetBandColor(0, {0, 128, 0});
        SetBandColor(1, {200, 200, 0});
        SetBandColor(2, {255, 0, 0});
        break;
    case 257: uniform({0, 128, 0}); break;
    case 258: uniform({0, 0, 192}); break;
    case 259: uniform({240, 150, 10}); break;
    case 260: uniform({192, 0, 0}); break;
    case 261: uniform({128, 0, 128}); break;
    case 255:
    case 256:
        SetBandCount(100);
        for (int k = 0; k < 100; ++k) {
            SetBandEnd(k, k + 1);
            // Each band's colour steps with k. Under scheme 255, band 0 is {156,2,119} and band 99
            // is {255,200,20}.
            SetBandColor(k, scheme == 255 ? Rgb{156 + k, 2 + 2 * k, 119 - k} : Rgb{119 - k, 2 + 2 * k, 156 + k});
        }
        break;
    default: break;  // no bands
    }
}

// Ends are first spread evenly from 0: a count of 3 gives 0, 33 and 66. Colours reset to {0,0,0}.
// A count of 0 is accepted and leaves no bands.
int GraphBar::SetBandCount(int count)
{
    if (count < 0 || count > 100)
        return 1;
    m_pBandEnds.assign(count, 0);
    m_pBandColors.assign(count, Rgb{});  // a fixed colour until one is set
    for (int k = 0; k < count; ++k)
        m_pBandEnds[k] = (100 / count) * k;
    return 0;
}

int GraphBar::SetBandEnd(int band, int percent)
{
    if (percent < 0 || percent > 100 || band < 0 || band >= BandCount())
        return 1;
    // An end is compared only with the band before it.
    if (band > 0 && percent <= m_pBandEnds[band - 1])
        return 1;
    m_pBandEnds[band] = percent;
    return 0;
}

int GraphBar::SetBandColor(int band, Rgb colour)
{
    if (band < 0 || band >= BandCount())
        return 1;
    m_pBandColors[band] = colour;
    return 0;
}

int GraphBar::SetTickStep(int step)
{
    if (step < 0 || step > 100)
        return 1;
    m_nTickStep = step;
    return 0;
}

int GraphBar::SetAdjustable(int adjustable)
{
    m_bAdjustable = adjustable != 0;
    return 0;
}

int GraphBar::SetBarDirection(int direction)
{
    if (direction < 1 || direction > 4)
        return 1;
    m_nDirection = direction;
    return 0;
}

int GraphBar::SetBarMargin(int margin)
{
    // The margin is stored without any range check.
    m_nMargin = margin;
    return 0;
}

std::string GraphBar::Label(std::optional<double> number, int extStyle, const std::string& cellLabel)
{
    if (extStyle & kExtStyleLabel)
        return cellLabel;
    // Without the label bit, the text is the clamped whole value, e.g. 42.7 gives "42 dBHz".
    return std::to_string(ClampedPercent(number)) + " dBHz";
}

std::string GraphBar::BestSizeText(std::optional<double> number, int extStyle, const std::string& cellLabel)
{
    if (extStyle & kExtStyleLabel)
        return cellLabel;
    if (!number)
        return {};
    // With no number, the best-size text is empty.
    return std::to_string(ClampedPercent(number)) + "ms";  // the unit has always been measured as ms
}

Layout GraphBar::Arrange(const Rect& r, std::optional<double> number, int alignment, int extStyle,
                         const std::string& cellLabel, int cx, int cy) const
{
    Layout out;
    out.value = ClampedPercent(number);
    out.label = Label(number, extStyle, cellLabel);

    // The label is inset 3 pixels from a side edge and 1 pixel from the top or bottom.
    if (alignment & kAlignCenter)
        out.labelOrigin.x = r.left + (r.width() - cx) / 2;
    else if (alignment & kAlignRight)
        out.labelOrigin.x = r.right - cx - 3;
    else
        out.labelOrigin.x = r.left + 3;
    if (alignment & kAlignVCenter)
        out.labelOrigin.y = r.top + (r.height() - cy) / 2;
    else if (alignment & kAlignBottom)
        out.labelOrigin.y = r.bottom - cy - 1;
    else
        out.labelOrigin.y = r.top + 1;

    const bool horizontal = alongX(m_nDirection);
    // The margin trims only across the axis. A horizontal bar loses it at the top and bottom.
    const Rect b = horizontal ? Rect{r.left, r.top + m_nMargin, r.right, r.bottom - m_nMargin}
                              : Rect{r.left + m_nMargin, r.top, r.right - m_nMargin, r.bottom};
    // The edges come from r, not b, because the margin does not shorten the bar's length.
    const auto [start, end] = axisEdges(m_nDirection, r);

    int x = start;
    // Each band runs from the previous position to its own end, cut at the value. Scheme 1 with
    // value 70 over 0..200 draws band 0 over 0..100 and band 1 over 100..140. Band 2's position is
    // also 140, so it is skipped.
    for (int k = 0; k < BandCount(); ++k) {
        const int p = std::min(m_pBandEnds[k], out.value);
        const int xk = start + ((end - start) * p) / 100;
        if (xk != x)
            out.bands.push_back(Band{span(m_nDirection, b, x, xk), m_pBandColors[k]});
        x = xk;
    }
    // The remainder runs from the last band position to the 100 % edge. With no bands, x stays at
    // start and the whole bar is remainder.
    if (out.value < 100)
        out.remainder = span(m_nDirection, b, x, end);

    // The strips cover exactly what b left out of r on both sides.
    if (m_nMargin > 0) {
        if (horizontal) {
            out.strips.push_back(Rect{r.left, r.top, r.right, r.top + m_nMargin});
            out.strips.push_back(Rect{r.left, r.bottom - m_nMargin, r.right, r.bottom});
        } else {
            out.strips.push_back(Rect{r.left, r.top, r.left + m_nMargin, r.bottom});
            out.strips.push_back(Rect{r.right - m_nMargin, r.top, r.right, r.bottom});
        }
    }

    // Ticks are drawn only on horizontal bars, at 0, step, … below 100, so the 100 % edge never
    // gets one. With step 5, 0 and 50 get three half-height lines, 25 and 75 get two third-height
    // lines, and the rest get one quarter-height line.
    if (horizontal && m_nTickStep > 0) {
        const int h = b.height();
        for (int i = 0; i < 100; i += m_nTickStep) {
            const int xi = start + ((end - start) * i) / 100;
            if (m_nTickStep == 5 && i % 50 == 0) {
                for (int dx = -1; dx <= 1; ++dx)
                    out.ticks.push_back(Tick{xi + dx, b.bottom, h / 2});
            } else if (m_nTickStep == 5 && i % 25 == 0) {
                out.ticks.push_back(Tick{xi, b.bottom, h / 3});
                out.ticks.push_back(Tick{xi + 1, b.bottom, h / 3});
            } else {
                out.ticks.push_back(Tick{xi, b.bottom, h / 4});
            }
        }
    }
    return out;
}

std::optional<double> GraphBar::Fraction(const Rect& r, Point at) const
{
    const auto [startEdge, endEdge] = axisEdges(m_nDirection, r);
    const int pos = m_nDirection == 1 || m_nDirection == 4 ? at.y : at.x;
    // A zero extent would divide by zero.
    if (endEdge == startEdge)
        return std::nullopt;  // no extent: nothing sensible to set
    // The result is not clamped, so a point outside r gives a value below 0 or above 100.
    // Direction 2 with left 10, right 110 and x 60 gives 50.
    const float q = static_cast<float>(pos - startEdge) / static_cast<float>(endEdge - startEdge) * 100.0f;
    return q;
}

std::optional<double> GraphBar::Press(int col, int row, const Rect& cell, Point at)
{
    if (!m_bAdjustable)
        return std::nullopt;
    std::optional<double> q = Fraction(cell, at);
    if (!q)
        return std::nullopt;
    float v = static_cast<float>(*q);
    // Presses near either end snap to it: 98.5 becomes 100 and 1.5 becomes 0. Move does not snap.
    if (v > 98)
        v = 100;
    if (v < 2)
        v = 0;
    // The press cell is kept so that Move can clamp later points to it.
    m_nPressCol = col;
    m_nPressRow = row;
    m_rcPress = cell;
    return v;
}

std::optional<double> GraphBar::Move(Point at, int keyState) const
{
    if (!m_bAdjustable || !(keyState & kLeftButton) || m_nPressCol < 0)
        return std::nullopt;
    // The clamp includes right and bottom, so a drag can reach exactly 100 at the far edge.
    at.x = std::max(std::min(at.x, m_rcPress.right), m_rcPress.left);
    at.y = std::max(std::min(at.y, m_rcPress.bottom), m_rcPress.top);
    return Fraction(m_rcPress, at);
}

} // namespace graphbar
