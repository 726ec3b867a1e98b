#pragma once

#include <string>
#include <string_view>

namespace kit {

// The application's home folder and its standard folders, made on first use:
//   Documents/, Library/, Library/Caches/, Library/Preferences/, tmp/ (mode 0700).
// The root comes from setRoot() (the --home flag), else $TOLVAR_HOME, else
// $XDG_DATA_HOME/tolvar, else ~/.local/share/tolvar. With none of these (HOME unset) it is a
// fresh private folder made by mkdtemp under $TMPDIR or /tmp, for this run only (a warning
// says so); when even that cannot be made, the program stops.
class AppHome {
public:
    // An empty path goes back to the default above.
    static void setRoot(std::string_view path);
    static std::string root();

    static std::string documents();
    static std::string library();
    static std::string caches();
    static std::string preferences();
    static std::string tmp();

    // Takes "--home DIR" (or "--home=DIR") out of the arguments and sets the root from it.
    static void configureFromArguments(int& argc, char** argv);
};

}
