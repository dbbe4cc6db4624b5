// Resources embedded in the executable: lookup, loading, strings, icons,
// bitmaps and menus.
#pragma once

#include "win/types.h"

// Finds and loads data built into the executable, by name or by a number wrapped in
// MAKEINTRESOURCEW. Raw data takes three steps, FindResourceW, LoadResource and LockResource, with
// SizeofResource for the length; strings, icons, bitmaps and menus have loaders of their own. A
// loaded menu can then be queried, changed and shown as a popup.
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

// Name comes before type, and both are LPCWSTR, so the compiler does not notice a swap.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
#define LoadBitmap LoadBitmapW
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
HMODULE GetModuleHandleW(LPCWSTR moduleName);
#define ERROR_MOD_NOT_FOUND 126L

// Menus.
#define MF_STRING 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_POPUP 0x00000010L
#define MF_SEPARATOR 0x00000800L
#define MF_END 0x00000080L
#define MF_BYCOMMAND 0x00000000L
// Makes the item argument a zero-based position. MF_BYCOMMAND is zero, so an item is taken as a
// command id when this flag is left out.
#define MF_BYPOSITION 0x00000400L
#define MF_ENABLED 0x00000000L
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int capacity, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
BOOL DestroyMenu(HMENU menu);
#define ERROR_INVALID_MENU_HANDLE 1401L

#define TPM_LEFTALIGN 0x0000
#define TPM_BOTTOMALIGN 0x0020
// Makes TrackPopupMenuEx return the chosen command id through its BOOL, with 0 for no choice, so
// compare the result with ids and not with TRUE.
#define TPM_RETURNCMD 0x0100
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPVOID parameters);
