#pragma once

// The window program's pictures, each drawn at 96 DPI and at 125, 150 and
// 200 percent, in order of growing DPI.

#include "app/resource.h"
#include "dialog/dpi.h"

inline constexpr DrawnBitmap kBannerDrawings[] = {
    {96, IDB_BANNER}, {120, IDB_BANNER_125}, {144, IDB_BANNER_150}, {192, IDB_BANNER_200}};

inline constexpr DrawnBitmap kLogoDrawings[] = {
    {96, IDB_LOGO}, {120, IDB_LOGO_125}, {144, IDB_LOGO_150}, {192, IDB_LOGO_200}};

// The About button's update animation, frame by frame.
inline constexpr DrawnBitmap kAboutFrameDrawings[][4] = {
    {{96, IDB_ABOUT_FRAME1}, {120, IDB_ABOUT_FRAME1_125}, {144, IDB_ABOUT_FRAME1_150}, {192, IDB_ABOUT_FRAME1_200}},
    {{96, IDB_ABOUT_FRAME2}, {120, IDB_ABOUT_FRAME2_125}, {144, IDB_ABOUT_FRAME2_150}, {192, IDB_ABOUT_FRAME2_200}},
    {{96, IDB_ABOUT_FRAME3}, {120, IDB_ABOUT_FRAME3_125}, {144, IDB_ABOUT_FRAME3_150}, {192, IDB_ABOUT_FRAME3_200}},
    {{96, IDB_ABOUT_FRAME4}, {120, IDB_ABOUT_FRAME4_125}, {144, IDB_ABOUT_FRAME4_150}, {192, IDB_ABOUT_FRAME4_200}},
    {{96, IDB_ABOUT_FRAME5}, {120, IDB_ABOUT_FRAME5_125}, {144, IDB_ABOUT_FRAME5_150}, {192, IDB_ABOUT_FRAME5_200}},
};
