#pragma once

#include <string>
#include <string_view>

namespace kit {

// The application's home folder and its standard folders, made on first use:
//   Documents/, Library/, Library/Caches/, Library/Preferences/, tmp/ (mode 0700).
// The root comes from setRoot() (the --home flag), else $TOLVAR_HOME, else
// $XDG_DATA_HOME/tolvar (~/.local/share/tolvar when XDG_DATA_HOME is unset).
class AppHome {
public:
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
