/* Numbers of the resources in Malvora.exe, shared by resources.rc and the code that loads them.
   Plain C preprocessor definitions only: windres reads this file too. */
#ifndef MALVORA_RESOURCES_RESOURCE_IDS_H
#define MALVORA_RESOURCES_RESOURCE_IDS_H

/* The program icon: the icon group that Explorer and the taskbar show. */
#define MALVORA_ICON_PROGRAM 1

/* The splash picture: 480 x 248, 24 bits per pixel, loaded with LoadImageW(IMAGE_BITMAP). */
#define MALVORA_BITMAP_SPLASH 101

#endif
