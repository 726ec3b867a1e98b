/*
 * Checks how HVPath takes the last component and the parent of a path and how it normalises it.
 * Trailing and doubled slashes are dropped, the root stays "/", and a relative or empty path has
 * an empty parent.
 */
#include <gtest/gtest.h>

#include "core/record/hv_path_components.h"

namespace {

TEST(PathComponents, LastParentAndNormalisedForms)
{
    struct Case {
        const char* path;
        const char* last;
        const char* parent;
        const char* normalised;
    };
    const Case cases[] = {
        { "/a/b.txt", "b.txt", "/a", "/a/b.txt" },
        { "/a/b/", "b", "/a", "/a/b" },
        { "/a//b//", "b", "/a", "/a/b" },
        { "/a", "a", "/", "/a" },
        { "/", "/", "/", "/" },
        { "//", "/", "/", "/" },
        { "a", "a", "", "a" },
        { "", "", "", "" },
    };
    for (const auto& c : cases) {
        // Labels each failure with its input path, because one test body runs the whole table.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(HVPath::lastPathComponent(c.path), c.last);
        EXPECT_EQ(HVPath::deletingLastPathComponent(c.path), c.parent);
        EXPECT_EQ(HVPath::normalisedPath(c.path), c.normalised);
    }
}

}
