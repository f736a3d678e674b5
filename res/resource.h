// Resource identifiers shared by the resource script and the program.
#pragma once

#define IDS_WINDOW_TITLE 103
#define IDS_WINDOW_CLASS 109
#define IDR_MAIN_MENU 109
#define IDR_ACCELERATORS 109
#define IDD_ABOUT 103
#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDI_APP 107
#define IDI_APP_SMALL 108
