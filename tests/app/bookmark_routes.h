/*
 * Keeps bookmarks in one State that is shared by the test object and the three route lambdas
 * registered on a fake::FakeServer. Requests served on the server's threads and the test's direct
 * calls therefore see one list under one mutex. Ids come from nextId, starting at 1, in the order
 * requests take the lock. Listing pages by index into the vector in insertion order, creation
 * parses the "json" form field, and deletion matches whole ids in a comma-joined list. The lambdas
 * hold the State by shared pointer, so the routes keep working even after this object is gone.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_server/fake_server.h"
#include "kit/foundation/json.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/value.h"

namespace bookmark_test {

// The service's favourites, served by the test: list ("n" per page, page "p"), create (form
// "json" with "uid", "neid" and "snapshot") and delete ("id", several joined with ",").
class BookmarkRoutes {
public:
    struct Bookmark {
        std::int64_t id { 0 };
        std::string neid;
        kit::Value snapshot;
    };

    explicit BookmarkRoutes(fake::FakeServer& server) : m_state(std::make_shared<State>())
    {
        auto state = m_state;
        server.addRoute("GET", "/v2/user/bookmark/list", [state](const fake::ReceivedRequest& request) {
            std::scoped_lock lock(state->mutex);
            // A missing "n" defaults to 50 and a missing "p" to 0. Both arrive as text and are
            // read through kit::intValue.
            const auto size = kit::intValue(kit::Value(request.param("n").value_or("50")));
            const auto page = kit::intValue(kit::Value(request.param("p").value_or("0")));
            kit::Array content;
            // The page starts at index p*n and stops after n rows or at the end of the list. With
            // 7 bookmarks, n=5 and p=1, for example, the loop serves indices 5 and 6. A page past
            // the end gives an empty content, while total_size still reports all 7.
            for (std::size_t i = static_cast<std::size_t>(page * size); i < state->bookmarks.size() && content.size() < std::size_t(size); ++i) {
                const auto& b = state->bookmarks[i];
                kit::Dict item { { "id", b.id }, { "uid", "1" }, { "neid", b.neid }, { "ctime", "2026-12-13T10:00:00+00:00" } };
                // A bookmark stored without a snapshot is served with a fixed "title" and no
                // "snapshot" key, matching the ones old clients made.
                if (b.snapshot.isAbsent())
                    item.set("title", kit::Value("/untitled.txt"));
                else
                    item.set("snapshot", b.snapshot);
                content.append(kit::Value(std::move(item)));
            }
            kit::Dict body { { "content", kit::Value(std::move(content)) },
                { "total_size", static_cast<std::int64_t>(state->bookmarks.size()) } };
            // total_size counts every stored bookmark, not just the rows on this page.
            return fake::Reply::json(kit::toJson(kit::Value(body)).value());
        });
        server.addRoute("POST", "/v2/user/bookmark/create", [state](const fake::ReceivedRequest& request) {
            auto json = kit::parseJson(request.param("json").value_or(""));
            // A missing or unparsable "json" field, or one that is not an object, is answered with
            // 400, and nothing is stored.
            if (!json.ok() || !json.value().dict())
                return fake::Reply::error(400, "invalid_argument");
            const kit::Value& body = json.value();
            std::scoped_lock lock(state->mutex);
            // nextId is advanced under the lock, so creations served at the same time get distinct
            // ids in the order they take the lock. The neid is kept as kit::describe's text of the
            // body's value.
            Bookmark bookmark { state->nextId++, kit::describe(body["neid"]), body["snapshot"] };
            state->bookmarks.push_back(bookmark);
            return fake::Reply::json("{\"id\": " + std::to_string(bookmark.id) + "}");
        });
        server.addRoute("GET", "/v2/user/bookmark/delete", [state](const fake::ReceivedRequest& request) {
            // Wrapping the list in commas lets each id match only whole. For "3,9" the searched
            // text is ",3,9,", so id 3 matches ",3," while an id of 39 would not. Unknown ids are
            // ignored, and the reply is an empty object either way.
            const std::string ids = "," + request.param("id").value_or("") + ",";
            std::scoped_lock lock(state->mutex);
            std::erase_if(state->bookmarks, [&](const Bookmark& b) { return ids.find("," + std::to_string(b.id) + ",") != std::string::npos; });
            return fake::Reply::json("{}");
        });
    }

    std::vector<Bookmark> bookmarks() const
    {
        std::scoped_lock lock(m_state->mutex);
        // Returns a copy taken under the lock, so later requests do not change what the caller
        // holds.
        return m_state->bookmarks;
    }
    // A bookmark with the snapshot of the record's metadata, as the client makes them.
    void add(std::string neid, kit::Dict snapshot)
    {
        std::scoped_lock lock(m_state->mutex);
        m_state->bookmarks.push_back({ m_state->nextId++, std::move(neid), kit::Value(std::move(snapshot)) });
    }
    // A bookmark without a snapshot, as old clients made them.
    void addWithoutSnapshot(std::string neid)
    {
        std::scoped_lock lock(m_state->mutex);
        m_state->bookmarks.push_back({ m_state->nextId++, std::move(neid), kit::Value() });
    }

private:
    struct State {
        mutable std::mutex mutex; // guards the fields below
        std::vector<Bookmark> bookmarks;
        // Ids count up from 1 and are not reused after a deletion.
        std::int64_t nextId { 1 };
    };
    std::shared_ptr<State> m_state;
};

}
