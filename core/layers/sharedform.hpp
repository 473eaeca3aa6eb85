#pragma once
// One decode of a layer file for the requests that read it at the same time: the page asks for a
// layer's values and its picture at once, and each would otherwise hold a decoded copy of the
// whole layer. An entry lives from the first request until the last one lets it go, and is only
// ever joined by a request of the same file, size and modification time.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/filestamp.hpp"

namespace vrn {

// Which layer file, in which state.
struct LayerFileKey {
    std::filesystem::path path;
    FileStamp stamp;
    bool operator==(const LayerFileKey&) const = default;
};

// None when the file cannot be asked about.
std::optional<LayerFileKey> layer_file_key(const std::filesystem::path& file);

// A decoded layer in the binary values form, or null for a layer that is not shared.
using SharedForm = std::shared_ptr<std::string>;

class SharedLayerForms {
public:
    // A reader looks at the form while it holds it; an owner takes it away once every reader is
    // done (one owner an entry: a second owner decodes for itself).
    enum class Role : std::uint8_t { Read, Own };

    class Use {
    public:
        Use() = default;
        Use(Use&& other) noexcept;
        Use& operator=(Use&&) = delete;
        ~Use();
        // Null when the decode gave none.
        const std::string* form() const { return form_.get(); }
        // An owner's form, moved out without a copy once the readers have let it go.
        std::string take() &&;

    private:
        friend class SharedLayerForms;
        struct Entry;
        Use(SharedLayerForms* forms, std::shared_ptr<Entry> entry, Role role);
        SharedLayerForms* forms_ = nullptr;
        std::shared_ptr<Entry> entry_;
        SharedForm form_;
        Role role_ = Role::Read;
    };

    // The form of the file in `key`: the one decoded or being decoded for another request of the
    // same key, else `decode`'s, which then serves those that come while this one holds it.
    Use use(const LayerFileKey& key, Role role, const std::function<SharedForm()>& decode);

    // How many requests hold an entry of the key.
    std::size_t users_of(const LayerFileKey& key) const;

private:
    void publish(Use::Entry& entry, SharedForm form);
    void release(const std::shared_ptr<Use::Entry>& entry);
    void drop(const std::shared_ptr<Use::Entry>& entry);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Use::Entry>> entries_;
};

// The one registry of the program's layer reads.
SharedLayerForms& shared_layer_forms();

}  // namespace vrn
