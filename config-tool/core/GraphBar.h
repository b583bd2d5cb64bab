#pragma once
// The signal-bar cell's settings and geometry, free of any widget: bands of
// colour that grow with a percentage, a label over them, optional tick marks,
// and the value a mouse press or drag sets. Rectangles are (left, top, right,
// bottom) with right and bottom outside, as the grid passes them.
#include <optional>
#include <string>
#include <vector>

namespace graphbar {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// Alignment bits of a cell.
inline constexpr int kAlignRight = 0x0002;
inline constexpr int kAlignCenter = 0x0004;
inline constexpr int kAlignBottom = 0x0010;
inline constexpr int kAlignVCenter = 0x0020;
// Extended-style bit: draw the cell's label instead of the value.
inline constexpr int kExtStyleLabel = 0x0001;
// Key-state bit of a mouse move with the left button held.
inline constexpr int kLeftButton = 0x0001;

inline constexpr const char* kName = "Advanced Progress Bar";
inline constexpr const char* kTypeId = "{4585887F-D9EB-11D5-9B37-0050BAD44BCD}";

struct Band {
    Rect rect;
    Rgb colour;
};

// A vertical tick line from (x, bottom) up to, not including, (x, bottom - length).
struct Tick {
    int x = 0;
    int bottom = 0;
    int length = 0;
};

struct Layout {
    int value = 0;               // clamped whole percentage
    std::string label;
    Point labelOrigin;           // top left of the label
    std::vector<Band> bands;     // in the highlighted-text colour's label
    std::optional<Rect> remainder;  // the cell background, label in the text colour
    std::vector<Rect> strips;    // margin strips, cell background
    std::vector<Tick> ticks;
};

// The whole percentage drawn for a cell's number: NaN and out-of-range values
// are clamped before the fraction is dropped.
int ClampedPercent(std::optional<double> number);

class GraphBar {
public:
    // Scheme numbers: 0, 1, 255 to 261; any other gives no bands.
    GraphBar(int adjustable, int tickStep, int scheme);
    GraphBar() : GraphBar(1, 5, 1) {}

    // Setters return 0 when they stored the value, 1 when they refused it.
    int SetBandCount(int count);
    int SetBandEnd(int band, int percent);
    int SetBandColor(int band, Rgb colour);
    int SetTickStep(int step);
    int SetAdjustable(int adjustable);
    int SetBarDirection(int direction);
    int SetBarMargin(int margin);

    bool Adjustable() const { return m_bAdjustable; }
    int TickStep() const { return m_nTickStep; }
    int Direction() const { return m_nDirection; }
    int Margin() const { return m_nMargin; }
    int BandCount() const { return static_cast<int>(m_pBandEnds.size()); }
    int BandEnd(int band) const { return m_pBandEnds.at(band); }
    Rgb BandColor(int band) const { return m_pBandColors.at(band); }

    // r: the cell inside its border; labelWidth/Height: the label's extent in the
    // grid's font (measure Label() first).
    Layout Arrange(const Rect& r, std::optional<double> number, int alignment, int extStyle,
                   const std::string& cellLabel, int labelWidth, int labelHeight) const;
    static std::string Label(std::optional<double> number, int extStyle, const std::string& cellLabel);
    // The text whose size is the cell's best size.
    static std::string BestSizeText(std::optional<double> number, int extStyle, const std::string& cellLabel);

    // Mouse handling. Each returns the value to set, or nothing when the event is
    // not handled (not adjustable, no press yet, left button not held, or a
    // rectangle without extent along the bar's axis).
    std::optional<double> Press(int col, int row, const Rect& cell, Point at);
    std::optional<double> Move(Point at, int keyState) const;
    int PressCol() const { return m_nPressCol; }
    int PressRow() const { return m_nPressRow; }

private:
    std::optional<double> Fraction(const Rect& r, Point at) const;

    bool m_bAdjustable = false;
    int m_nTickStep = 5;
    int m_nDirection = 2;
    int m_nMargin = 4;
    std::vector<int> m_pBandEnds;
    std::vector<Rgb> m_pBandColors;
    int m_nPressCol = -1;  // -1: no press yet
    int m_nPressRow = -1;
    Rect m_rcPress;
};

} // namespace graphbar
