// libarchive through dlopen; only its headers are used at build time.
#include "platform/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <optional>
#include <string>
#include <cerrno>

#include "platform/atomic_file.hpp"
#include "platform/dynlib.hpp"

namespace lmr::platform {

namespace {

// Pointers to the libarchive functions used here, their types taken from the headers through
// decltype, so calls are type-checked although nothing is linked. A new function needs both a
// member and a line in symbols(), which pairs the member with the name to look up.
struct ArchiveLib {
    decltype(&archive_read_new) read_new = nullptr;
    decltype(&archive_read_support_filter_all) support_filter_all = nullptr;
    decltype(&archive_read_support_format_all) support_format_all = nullptr;
    decltype(&archive_read_support_format_tar) support_format_tar = nullptr;
    decltype(&archive_read_open) open_callbacks = nullptr;
    decltype(&archive_set_error) set_error = nullptr;
    decltype(&archive_entry_symlink) entry_symlink = nullptr;
    decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&archive_entry_mtime) entry_mtime = nullptr;
    decltype(&archive_entry_uid) entry_uid = nullptr;
    decltype(&archive_entry_gid) entry_gid = nullptr;
    decltype(&archive_read_open_filename) open_filename = nullptr;
    decltype(&archive_read_next_header) next_header = nullptr;
    decltype(&archive_read_data_block) data_block = nullptr;
    decltype(&archive_read_free) read_free = nullptr;
    decltype(&archive_error_string) error_string = nullptr;
    decltype(&archive_entry_pathname) entry_pathname = nullptr;
    decltype(&archive_entry_pathname_utf8) entry_pathname_utf8 = nullptr;
    decltype(&archive_entry_filetype) entry_filetype = nullptr;
    decltype(&archive_entry_size) entry_size = nullptr;
    decltype(&archive_entry_perm) entry_perm = nullptr;

    static constexpr std::string_view kWhat = "libarchive";
    static constexpr const char* kSoname = "libarchive.so.13";
    static constexpr auto symbols() {
        return std::tuple{
            Symbol{&ArchiveLib::read_new, "archive_read_new"},
            Symbol{&ArchiveLib::support_filter_all, "archive_read_support_filter_all"},
            Symbol{&ArchiveLib::support_format_all, "archive_read_support_format_all"},
            Symbol{&ArchiveLib::support_format_tar, "archive_read_support_format_tar"},
            Symbol{&ArchiveLib::open_callbacks, "archive_read_open"},
            Symbol{&ArchiveLib::set_error, "archive_set_error"},
            Symbol{&ArchiveLib::entry_symlink, "archive_entry_symlink"},
            Symbol{&ArchiveLib::entry_hardlink, "archive_entry_hardlink"},
            Symbol{&ArchiveLib::entry_mtime, "archive_entry_mtime"},
            Symbol{&ArchiveLib::entry_uid, "archive_entry_uid"},
            Symbol{&ArchiveLib::entry_gid, "archive_entry_gid"},
            Symbol{&ArchiveLib::open_filename, "archive_read_open_filename"},
            Symbol{&ArchiveLib::next_header, "archive_read_next_header"},
            Symbol{&ArchiveLib::data_block, "archive_read_data_block"},
            Symbol{&ArchiveLib::read_free, "archive_read_free"},
            Symbol{&ArchiveLib::error_string, "archive_error_string"},
            Symbol{&ArchiveLib::entry_pathname, "archive_entry_pathname"},
            Symbol{&ArchiveLib::entry_pathname_utf8, "archive_entry_pathname_utf8"},
            Symbol{&ArchiveLib::entry_filetype, "archive_entry_filetype"},
            Symbol{&ArchiveLib::entry_size, "archive_entry_size"},
            Symbol{&ArchiveLib::entry_perm, "archive_entry_perm"},
        };
    }
};

// A reader's State keeps a bare pointer into this table, so the table has to outlive the readers.
const Result<ArchiveLib>& archive_lib() { return library_table<ArchiveLib>(); }

// Devices, FIFOs and sockets come out as Other. Hard links cannot be told from the file type;
// next() recognises them by their target.
ArchiveEntry::Type entry_type(unsigned int filetype) {
    switch (filetype) {
        case AE_IFREG:
            return ArchiveEntry::Type::File;
        case AE_IFDIR:
            return ArchiveEntry::Type::Directory;
        case AE_IFLNK:
            return ArchiveEntry::Type::Symlink;
        default:
            return ArchiveEntry::Type::Other;
    }
}

// "./dir/file" and "dir/file" name the same entry.
std::string entry_name(std::string_view stored) {
    while (stored.starts_with("./")) stored.remove_prefix(2);
    // Repeated prefixes are gone by now: "././a" gives "a" and "./" gives an empty name, while
    // "../a" and "/a" stay as they are.
    return std::string(stored);
}

}  // namespace

// Held by unique_ptr, so its address stays the same when the ArchiveReader is moved;
// open_tar_stream gives that address to libarchive, which hands it back to read_from_source.
struct ArchiveReader::State {
    const ArchiveLib* lib = nullptr;
    archive* handle = nullptr;
    ByteSource source;
    // The source's own failure, which libarchive only sees as "read error".
    std::optional<Cause> source_error;
    // Also runs on the early returns of the open functions, freeing a handle that failed to open.
    // It needs `lib`, which is therefore set before `handle`.
    ~State() {
        if (handle) lib->read_free(handle);
    }
    // The source's own cause comes first, because libarchive's message would hold just its text.
    // That message can be null, hence the fallback.
    Cause error() const {
        if (source_error) return *source_error;
        const char* text = lib->error_string(handle);
        return Cause(text ? text : "unknown archive error");
    }
    // The current entry's data: where the next byte goes, its stated size,
    // and a block read but not yet handed out because a hole comes first.
    std::uint64_t position = 0;
    std::uint64_t entry_size = 0;
    // A view into libarchive's buffer, which the next data_block call may overwrite, so next_block
    // does not ask for more while this is set.
    std::optional<std::string_view> pending;
    std::uint64_t pending_offset = 0;
};

namespace {

// The zeros that stand for a hole of a sparse entry.
std::string_view zeros(std::uint64_t wanted) {
    // One shared block serves all holes, and a longer hole takes several calls: 150000 zeros come
    // as 65536, 65536 and 18928.
    static const std::string block(64 * 1024, '\0');
    return std::string_view(block).substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(wanted, block.size())));
}

// libarchive's read callback: a positive result is a byte count, 0 the end of the stream, -1 a
// failure. An empty piece thus ends the archive. Just the address of the piece is passed on, so
// its bytes must stay in place until the next read.
la_ssize_t read_from_source(archive* handle, void* client, const void** buffer) {
    auto* state = static_cast<ArchiveReader::State*>(client);
    auto piece = state->source();
    if (!piece) {
        state->source_error = piece.error();
        // The text goes in through "%s", so a percent sign in it is not taken as a format.
        state->lib->set_error(handle, EIO, "%s", piece.error().text().c_str());
        return -1;
    }
    *buffer = piece->data();
    return static_cast<la_ssize_t>(piece->size());
}

}  // namespace

// Defined here rather than in the header because unique_ptr needs the complete State to delete it.
ArchiveReader::ArchiveReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

Step<ArchiveReader> ArchiveReader::open_file(const std::filesystem::path& path) {
    const auto& lib = archive_lib();
    if (!lib) return std::unexpected(Cause(lib.error().display()).caused_by(lib.error().cause()));
    auto state = std::make_unique<State>();
    state->lib = &*lib;
    state->handle = lib->read_new();
    if (!state->handle) return std::unexpected(Cause("cannot allocate an archive reader"));
    lib->support_filter_all(state->handle);
    lib->support_format_all(state->handle);
    if (lib->open_filename(state->handle, path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return std::unexpected(state->error());
    return ArchiveReader(std::move(state));
}

Step<ArchiveReader> ArchiveReader::open_tar_stream(ByteSource source) {
    const auto& lib = archive_lib();
    if (!lib) return std::unexpected(Cause(lib.error().display()).caused_by(lib.error().cause()));
    auto state = std::make_unique<State>();
    state->lib = &*lib;
    state->source = std::move(source);
    state->handle = lib->read_new();
    if (!state->handle) return std::unexpected(Cause("cannot allocate an archive reader"));
    // No decompression filter is enabled, so the source has to deliver the tar already
    // uncompressed.
    lib->support_format_tar(state->handle);
    // libarchive may read from the source during this call, so `lib` and `source` must be set
    // before it.
    if (lib->open_callbacks(state->handle, state.get(), nullptr, read_from_source, nullptr) != ARCHIVE_OK)
        return std::unexpected(state->error());
    return ArchiveReader(std::move(state));
}

Step<std::optional<ArchiveEntry>> ArchiveReader::next() {
    const ArchiveLib& lib = *state_->lib;
    archive_entry* entry = nullptr;
    int r = lib.next_header(state_->handle, &entry);
    if (r == ARCHIVE_EOF) return std::optional<ArchiveEntry>{};
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return std::unexpected(state_->error());
    // Null when the stored name cannot be converted to UTF-8; the stored bytes are used then.
    const char* name = lib.entry_pathname_utf8(entry);
    if (!name) name = lib.entry_pathname(entry);
    ArchiveEntry out;
    out.path = entry_name(name ? name : "");
    const char* raw = lib.entry_pathname(entry);
    out.raw_path = raw ? raw : out.path;
    out.type = entry_type(lib.entry_filetype(entry));
    // Checked ahead of the symlink case and overriding the type, since a hard link can be stored
    // as a regular file. Its data lies with the entry it names.
    if (const char* hard = lib.entry_hardlink(entry)) {
        out.type = ArchiveEntry::Type::HardLink;
        out.link_target = hard;
    } else if (out.type == ArchiveEntry::Type::Symlink) {
        if (const char* target = lib.entry_symlink(entry)) out.link_target = target;
    }
    out.mtime = lib.entry_mtime(entry);
    out.uid = lib.entry_uid(entry);
    out.gid = lib.entry_gid(entry);
    out.size = static_cast<std::uint64_t>(std::max<la_int64_t>(lib.entry_size(entry), 0));
    state_->position = 0;
    state_->entry_size = out.size;
    // A block left over from the previous entry must not be handed out as this one's data.
    state_->pending.reset();
    out.mode = lib.entry_perm(entry);
    return std::optional<ArchiveEntry>(std::move(out));
}

// The data in order, holes of a sparse entry given as zeros, so that what
// is handed out is the file's content byte for byte.
Step<std::optional<std::string_view>> ArchiveReader::next_block() {
    // Each call hands out one piece, either data or zeros. For an entry of 10 bytes with 3 bytes
    // stored at offset 4, the first call reads the block, keeps it in `pending` and gives 4 zeros;
    // the second gives the 3 bytes, moving `position` to 7; the third meets the end of the data
    // and gives 3 zeros; the fourth finds `position` at 10 and returns an empty optional.
    State& st = *state_;
    if (!st.pending) {
        const void* buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r = st.lib->data_block(st.handle, &buffer, &size, &offset);
        if (r == ARCHIVE_EOF) {
            if (st.position >= st.entry_size) return std::optional<std::string_view>{};
            auto hole = zeros(st.entry_size - st.position);
            st.position += hole.size();
            return std::optional<std::string_view>(hole);
        }
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return std::unexpected(st.error());
        st.pending = std::string_view(static_cast<const char*>(buffer), size);
        st.pending_offset = static_cast<std::uint64_t>(std::max<la_int64_t>(offset, 0));
    }
    if (st.pending_offset > st.position) {
        auto hole = zeros(st.pending_offset - st.position);
        // `pending` stays set, so the next call goes on with this hole or gives the block without
        // reading another.
        st.position += hole.size();
        return std::optional<std::string_view>(hole);
    }
    auto block = *st.pending;
    st.pending.reset();
    st.position += block.size();
    return std::optional<std::string_view>(block);
}

// Copies the first regular file named `entry`, compared with names stripped of "./"; links and
// directories of that name are passed over. False means that no such file was found. On an error
// `sink` may already have received part of the content, which the caller has to discard.
Step<bool> copy_file_entry(const std::filesystem::path& archive_path, std::string_view entry,
                           const std::function<Step<void>(std::string_view)>& sink, std::uint64_t limit) {
    auto reader = ArchiveReader::open_file(archive_path);
    if (!reader) return std::unexpected(reader.error());
    for (;;) {
        auto next = reader->next();
        if (!next) return std::unexpected(next.error());
        if (!*next) return false;
        if ((*next)->type != ArchiveEntry::Type::File || (*next)->path != entry) continue;
        // The size the entry's header states is not trusted: the bytes are counted.
        std::uint64_t total = 0;
        auto read = reader->read_data([&](std::string_view block) -> Step<void> {
            total += block.size();
            // Checked before the block is passed on, so `sink` gets at most `limit` bytes; content
            // of exactly `limit` bytes goes through.
            if (total > limit) return std::unexpected(Cause(std::string(entry)).caused_by(size_limit_cause(limit)));
            return sink(block);
        });
        if (!read) return std::unexpected(read.error());
        return true;
    }
}

Step<std::optional<std::string>> read_file_entry(const std::filesystem::path& archive_path, std::string_view entry,
                                                 std::uint64_t limit) {
    std::string content;
    auto found = copy_file_entry(
        archive_path, entry,
        [&](std::string_view block) -> Step<void> {
            content.append(block);
            return {};
        },
        limit);
    if (!found) return std::unexpected(found.error());
    // A missing entry is an empty optional, whereas an empty file is an optional holding an empty
    // string.
    if (!*found) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(content));
}

}  // namespace lmr::platform
