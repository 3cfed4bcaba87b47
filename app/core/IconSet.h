#pragma once
// The client's icons, drawn once at start so that they look alike and need no image files.
// ilallpic keeps the indexes the main window's toolbar is built with; il1 holds the menu icons.

class TIconList;

namespace IconSet {

// ilallpic
inline constexpr int kFavourite = 1;
inline constexpr int kSiteMessage = 13;
inline constexpr int kMobileMessage = 115;

// il1
enum MenuIcon {
    kMenuSettings = 0,
    kMenuChangeUser,
    kMenuExit,
    kMenuSearch,
    kMenuList,
    kMenuPublish,
    kMenuWeb,
    kMenuHelp,
    kMenuUpdate,
    kMenuMessage,
    kMenuFavourite,
    kMenuUser,
    kMenuCount
};

void FillShared(TIconList& ilallpic);
void FillMenu(TIconList& il1);

}  // namespace IconSet
