/*
 * Resource numbers the code uses to find the main dialog, its icon, the banner bitmap and
 * controls.
 */
#pragma once

// Resource identifiers of the window program.

#define IDD_SINGLECLEAN_DIALOG 102
#define IDR_MAINFRAME 128
#define IDB_BANNER 1036

#define IDC_BTN_START 1003
#define IDC_BTN_ABOUT 1005
#define IDC_STATIC_CURPATH 1006
#define IDC_LIST_RESULT 1007
#define IDC_BTN_PAUSE 1009
#define IDC_STATIC_STATUS 1010
#define IDC_STATIC_COUNTS 1011
