/*
 * Tests GraphBar's layout and input logic on plain rectangles, with no painting. Arrange takes a
 * cell, an optional value, alignment and style flags, a label text and the label's size, and
 * returns bands, the remainder, margin strips, ticks, the label text and its origin. Setters
 * answer 0 when they accept and 1 when they refuse, keeping the old value. Press and Move map a
 * mouse x inside the cell to a value. In the constructor the first argument decides whether Press
 * gives values, the second is the tick step and the third picks the band set.
 */
#include "core/GraphBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace graphbar;

namespace {

const Rect kCell{10, 20, 185, 40};  // 175 x 20 inside the border

TEST(GraphBar, ValuesAndLabels)
{
    // Values are clamped to 0 to 100 and truncated; no value, NaN and negatives give 0, infinity
    // gives 100. A band ends at left + width·percent/100 truncated: 42% of 175 is 73.5, so 10 + 73
    // = 83. At 100 the band reaches 185 and no remainder is left; otherwise the remainder starts
    // where the last band ends.
    const GraphBar bar(0, 0, 257);
    struct { const char* name; std::optional<double> v; int percent; const char* label; int bandEnd; bool remainder; } rows[] = {
        {"zero", 0.0, 0, "0 dBHz", -1, true},
        {"fraction truncated", 42.9, 42, "42 dBHz", 10 + 73, true},
        {"negative", -3.0, 0, "0 dBHz", -1, true},
        {"above 100", 250.0, 100, "100 dBHz", 185, false},
        {"exactly 100", 100.0, 100, "100 dBHz", 185, false},
        {"no value", std::nullopt, 0, "0 dBHz", -1, true},
        {"nan", std::numeric_limits<double>::quiet_NaN(), 0, "0 dBHz", -1, true},
        {"infinity", std::numeric_limits<double>::infinity(), 100, "100 dBHz", 185, false},
        {"huge negative", -1e300, 0, "0 dBHz", -1, true},
    };
    for (const auto& r : rows) {
        const Layout l = bar.Arrange(kCell, r.v, 34, 0, "", 40, 12);
        EXPECT_EQ(l.value, r.percent) << r.name;
        EXPECT_EQ(l.label, r.label) << r.name;
        if (r.bandEnd < 0) {
            EXPECT_TRUE(l.bands.empty()) << r.name;
        } else {
            ASSERT_FALSE(l.bands.empty()) << r.name;
            EXPECT_EQ(l.bands.front().rect.left, 10) << r.name;
            EXPECT_EQ(l.bands.back().rect.right, r.bandEnd) << r.name;
            EXPECT_EQ(l.bands.back().colour, (Rgb{0, 128, 0})) << r.name;
        }
        EXPECT_EQ(l.remainder.has_value(), r.remainder) << r.name;
        if (l.remainder) {
            EXPECT_EQ(l.remainder->left, r.bandEnd < 0 ? 10 : r.bandEnd) << r.name;
            EXPECT_EQ(l.remainder->right, 185) << r.name;
        }
    }
}

TEST(GraphBar, SchemeOneAt70)
{
    // Band set 1 gives green up to 50 and yellow up to 70 here, with the remainder from 70 to 100.
    const GraphBar bar(0, 0, 1);
    const Layout l = bar.Arrange(Rect{0, 0, 100, 20}, 70.0, 0, 0, "", 10, 10);
    ASSERT_EQ(l.bands.size(), 2u);
    EXPECT_EQ(l.bands[0].rect, (Rect{0, 4, 50, 16}));
    EXPECT_EQ(l.bands[0].colour, (Rgb{0, 128, 0}));
    EXPECT_EQ(l.bands[1].rect, (Rect{50, 4, 70, 16}));
    EXPECT_EQ(l.bands[1].colour, (Rgb{200, 200, 0}));
    EXPECT_EQ(*l.remainder, (Rect{70, 4, 100, 16}));
    // Margin 4 on 20 px: bands on rows 4-15, strips on 0-3 and 16-19.
    ASSERT_EQ(l.strips.size(), 2u);
    EXPECT_EQ(l.strips[0], (Rect{0, 0, 100, 4}));
    EXPECT_EQ(l.strips[1], (Rect{0, 16, 100, 20}));
}

TEST(GraphBar, DirectionsMarginAndLabelOrigin)
{
    const Rect r{0, 0, 100, 200};
    // 30% of the 200 px height is 60 and of the 100 px width is 30; the 4 px margin is taken from
    // the two sides across the bar's direction.
    struct { int direction; Rect band; Rect remainder; } rows[] = {
        {1, {4, 0, 96, 60}, {4, 60, 96, 200}},     // from the top
        {2, {0, 4, 30, 196}, {30, 4, 100, 196}},   // from the left
        {3, {70, 4, 100, 196}, {0, 4, 70, 196}},   // from the right
        {4, {4, 140, 96, 200}, {4, 0, 96, 140}},   // from the bottom
    };
    for (const auto& row : rows) {
        GraphBar bar(0, 0, 0);
        ASSERT_EQ(bar.SetBarDirection(row.direction), 0);
        const Layout l = bar.Arrange(r, 30.0, 0, 0, "", 10, 10);
        ASSERT_EQ(l.bands.size(), 1u) << row.direction;
        EXPECT_EQ(l.bands[0].rect, row.band) << row.direction;
        EXPECT_EQ(*l.remainder, row.remainder) << row.direction;
    }

    GraphBar bar(0, 0, 0);
    bar.SetBarMargin(0);
    EXPECT_TRUE(bar.Arrange(r, 30.0, 0, 0, "", 10, 10).strips.empty());

    // Alignment 34 puts the label 3 px in from the right, centred vertically at (20-12)/2 = 4
    // below the top; 0 puts it 3 px right and 1 px down from the top left; 4|16 centres it across
    // the 175 px and puts it 1 px above the bottom.
    struct { int align; Point origin; } origins[] = {
        {34, {kCell.right - 40 - 3, kCell.top + (20 - 12) / 2}},
        {0, {kCell.left + 3, kCell.top + 1}},
        {4 | 16, {kCell.left + (175 - 40) / 2, kCell.bottom - 12 - 1}},
    };
    for (const auto& o : origins) {
        const Point p = bar.Arrange(kCell, 5.0, o.align, 0, "", 40, 12).labelOrigin;
        EXPECT_EQ(p.x, o.origin.x) << o.align;
        EXPECT_EQ(p.y, o.origin.y) << o.align;
    }
    // With kExtStyleLabel the label is exactly the given text, even when empty, rather than the
    // value label.
    EXPECT_EQ(bar.Arrange(kCell, 5.0, 0, kExtStyleLabel, "", 0, 0).label, "");
    EXPECT_EQ(bar.Arrange(kCell, 5.0, 0, kExtStyleLabel, "abc", 0, 0).label, "abc");
}

TEST(GraphBar, Ticks)
{
    // A 20 px cell minus 4 px margins on both sides leaves a 12 px bar, which sets the tick
    // lengths 6, 4 and 3.
    const Rect r{0, 0, 200, 20};  // bar height 12
    GraphBar five(0, 5, 1);
    auto ticks = five.Arrange(r, 0.0, 0, 0, "", 0, 0).ticks;
    // 20 positions: 0 and 50 three lines of h/2, 25 and 75 two of h/3, 16 one of h/4.
    ASSERT_EQ(ticks.size(), 2u * 3 + 2u * 2 + 16u);
    // The first tick sits at x -1 and ends at the bar's bottom, 16; ticks[3] is the first short
    // one, at 5% or 10 px along 200.
    EXPECT_EQ(ticks[0].x, -1);
    EXPECT_EQ(ticks[0].length, 6);
    EXPECT_EQ(ticks[0].bottom, 16);
    EXPECT_EQ(ticks[3].x, 10);
    EXPECT_EQ(ticks[3].length, 3);
    int thirdLength = 0;
    // The 25% tick may land on x 50 or 51, so either is accepted.
    for (const Tick& t : ticks)
        if (t.x == 50 || t.x == 51)
            thirdLength = t.length;
    EXPECT_EQ(thirdLength, 4);

    GraphBar ten(0, 10, 1);
    ticks = ten.Arrange(r, 0.0, 0, 0, "", 0, 0).ticks;
    // With step 10 there are ten ticks, all of the shortest length.
    ASSERT_EQ(ticks.size(), 10u);
    for (const Tick& t : ticks)
        EXPECT_EQ(t.length, 3);

    // Directions 1 and 4 give no ticks.
    for (int d : {1, 4}) {
        GraphBar vertical(0, 5, 1);
        vertical.SetBarDirection(d);
        EXPECT_TRUE(vertical.Arrange(r, 0.0, 0, 0, "", 0, 0).ticks.empty()) << d;
    }
}

TEST(GraphBar, SetterRefusals)
{
    // SetBandEnd(2, 90) is refused because it does not rise above band 1's end of 90, while 91 is
    // accepted. Index 3, end 101, count 101, tick steps 101 and -1 and directions 0 and 5 are all
    // refused, and direction stays at its default 2.
    GraphBar bar(0, 0, 1);  // ends 50, 90, 100
    EXPECT_EQ(bar.SetBandEnd(2, 90), 1);
    EXPECT_EQ(bar.BandEnd(2), 100);
    EXPECT_EQ(bar.SetBandEnd(2, 91), 0);
    EXPECT_EQ(bar.SetBandEnd(3, 95), 1);
    EXPECT_EQ(bar.SetBandEnd(0, 101), 1);
    EXPECT_EQ(bar.SetBandColor(3, {}), 1);
    EXPECT_EQ(bar.SetBandCount(101), 1);
    EXPECT_EQ(bar.BandCount(), 3);
    EXPECT_EQ(bar.SetTickStep(101), 1);
    EXPECT_EQ(bar.SetTickStep(-1), 1);
    EXPECT_EQ(bar.SetBarDirection(5), 1);
    EXPECT_EQ(bar.SetBarDirection(0), 1);
    EXPECT_EQ(bar.Direction(), 2);
    // Growing to four bands gives the new band end 75 and a default colour; shrinking to zero
    // bands is accepted.
    EXPECT_EQ(bar.SetBandCount(4), 0);
    EXPECT_EQ(bar.BandEnd(3), 75);
    EXPECT_EQ(bar.BandColor(3), (Rgb{}));
    EXPECT_EQ(bar.SetBandCount(0), 0);
    EXPECT_EQ(bar.BandCount(), 0);
    // Without bands the remainder is the whole bar.
    EXPECT_EQ(bar.Arrange(Rect{0, 0, 100, 20}, 50.0, 0, 0, "", 0, 0).remainder->left, 0);

    // Constructor arguments are checked like the setters: a tick step of 250 falls back to 5 and
    // band set 999 gives no bands.
    EXPECT_EQ(GraphBar(0, 250, 1).TickStep(), 5) << "a refused step keeps 5";
    EXPECT_EQ(GraphBar(0, 0, 999).BandCount(), 0);
    EXPECT_EQ(GraphBar(0, 0, 255).BandColor(99), (Rgb{255, 200, 20}));
    EXPECT_EQ(GraphBar(0, 0, 256).BandColor(0), (Rgb{119, 2, 156}));
    EXPECT_TRUE(GraphBar().Adjustable());
}

TEST(GraphBar, MouseValues)
{
    const Rect cell{0, 0, 200, 20};
    // Value is x·100/width on a 200 px cell: 198 is 99% and snaps to 100, 3 is 1.5% and snaps to
    // 0, 196 stays 98, and 91 gives 45.5. Press also records the column and row it was given.
    struct { const char* name; int x; double v; } presses[] = {
        {"99 percent snaps up", 198, 100}, {"1.5 percent snaps down", 3, 0}, {"exactly 98", 196, 98},
        {"middle", 91, 45.5},
    };
    for (const auto& p : presses) {
        GraphBar bar(1, 5, 1);
        const auto v = bar.Press(1, 2, cell, {p.x, 5});
        ASSERT_TRUE(v) << p.name;
        EXPECT_DOUBLE_EQ(*v, p.v) << p.name;
        EXPECT_EQ(bar.PressCol(), 1);
        EXPECT_EQ(bar.PressRow(), 2);
    }
    GraphBar bar(1, 5, 1);
    // Move needs an accepted Press before it and the left button held; while dragging, values are
    // clamped to 0 to 100 but not snapped.
    EXPECT_FALSE(bar.Move({50, 5}, kLeftButton)) << "a move before any press is ignored";
    ASSERT_TRUE(bar.Press(0, 0, cell, {100, 5}));
    EXPECT_DOUBLE_EQ(*bar.Move({500, 5}, kLeftButton), 100);
    EXPECT_DOUBLE_EQ(*bar.Move({-50, 5}, kLeftButton), 0);
    EXPECT_DOUBLE_EQ(*bar.Move({3, 5}, kLeftButton), 1.5) << "no snapping while dragging";
    EXPECT_FALSE(bar.Move({50, 5}, 0)) << "left button not held";

    GraphBar fixed(0, 5, 1);
    // A bar built with first argument 0 refuses presses and leaves the press column at -1.
    EXPECT_FALSE(fixed.Press(0, 0, cell, {100, 5}));
    EXPECT_EQ(fixed.PressCol(), -1);

    GraphBar flat(1, 5, 1);
    EXPECT_FALSE(flat.Press(0, 0, Rect{5, 0, 5, 20}, {5, 5})) << "zero width: no division by zero";
}

TEST(GraphBar, BestSizeText)
{
    // BestSizeText truncates to a whole number followed by "ms", clamps huge values to 100, gives
    // "" for no value and the label text itself under kExtStyleLabel.
    EXPECT_EQ(GraphBar::BestSizeText(42.9, 0, ""), "42ms");
    EXPECT_EQ(GraphBar::BestSizeText(std::nullopt, 0, ""), "");
    EXPECT_EQ(GraphBar::BestSizeText(1e308, 0, ""), "100ms");
    EXPECT_EQ(GraphBar::BestSizeText(5.0, kExtStyleLabel, "lbl"), "lbl");
}

} // namespace
