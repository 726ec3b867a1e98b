#include "core/util/hv_download_content_check.h"

#include <algorithm>
#include <optional>

#include "core/util/hv_util_hash.h"
#include "kit/crypto/digest.h"
#include "kit/foundation/dispatch.h"

// A part's hash as it is fed. The digest is fed outside the mutex by one writer at a time
// (`feeding`), so that blocks of other parts, and this part's other blocks, are written
// meanwhile instead of waiting for a 512 KiB hash.
struct HVDownloadContentCheck::Part {
    std::mutex mutex; // guards the fields below; `digest` belongs to the writer while `feeding`
    std::optional<kit::crypto::Digest> digest;
    std::int64_t fed { 0 };  // bytes from the part's start the digest has taken
    bool feeding { false };  // a writer is feeding the digest
    bool resetOwed { false }; // given up while being fed: emptied when the feed ends
    bool settled { false };   // every block of it is done: it is finished, nothing more is fed
};

std::shared_ptr<HVDownloadContentCheck> HVDownloadContentCheck::create(std::string partialPath, std::int64_t fileSize, std::int64_t blockSize)
{
    return std::make_shared<HVDownloadContentCheck>(Passkey {}, std::move(partialPath), fileSize, blockSize);
}

HVDownloadContentCheck::HVDownloadContentCheck(Passkey, std::string partialPath, std::int64_t fileSize, std::int64_t blockSize)
    : m_partialPath(std::move(partialPath))
    , m_fileSize(std::max<std::int64_t>(fileSize, 0))
    , m_blockSize(std::max<std::int64_t>(blockSize, 1))
    , m_partCount(std::size_t((m_fileSize + HVUtil::kFileHashBlockSize - 1) / HVUtil::kFileHashBlockSize))
{
    m_parts = std::make_unique<Part[]>(m_partCount);
    m_hex.resize(m_partCount);
}

HVDownloadContentCheck::~HVDownloadContentCheck() = default;

std::int64_t HVDownloadContentCheck::partStart(std::size_t part) const
{
    return std::int64_t(part) * HVUtil::kFileHashBlockSize;
}

std::int64_t HVDownloadContentCheck::partLength(std::size_t part) const
{
    return std::min(HVUtil::kFileHashBlockSize, m_fileSize - partStart(part));
}

void HVDownloadContentCheck::written(std::int64_t offset, std::string_view bytes)
{
    const std::int64_t end = offset + std::int64_t(bytes.size());
    for (auto index = std::size_t(std::max<std::int64_t>(offset, 0) / HVUtil::kFileHashBlockSize);
         index < m_partCount && partStart(index) < end; ++index) {
        const std::int64_t from = std::max(offset, partStart(index));
        const std::int64_t to = std::min(end, partStart(index) + partLength(index));
        Part& part = m_parts[index];
        kit::crypto::Digest* digest = nullptr;
        {
            std::lock_guard lock(part.mutex);
            // Only bytes that continue the hash where it stands: anything else is read back.
            if (part.settled || part.feeding || partStart(index) + part.fed != from)
                continue;
            if (!part.digest)
                part.digest.emplace(kit::crypto::Algorithm::Sha256);
            part.feeding = true;
            digest = &*part.digest;
        }
        digest->update(bytes.data() + (from - offset), std::size_t(to - from));
        std::lock_guard lock(part.mutex);
        part.feeding = false;
        if (part.resetOwed) {
            part.resetOwed = false;
            part.digest.reset();
            part.fed = 0;
        } else {
            part.fed += to - from;
        }
    }
}

void HVDownloadContentCheck::blockStarting(std::size_t index)
{
    const std::int64_t start = std::int64_t(index) * m_blockSize;
    const std::int64_t end = std::min(start + m_blockSize, m_fileSize);
    for (auto at = std::size_t(start / HVUtil::kFileHashBlockSize); at < m_partCount && partStart(at) < end; ++at) {
        Part& part = m_parts[at];
        std::lock_guard lock(part.mutex);
        // The hash took bytes of this block's range: they may be written again, differently.
        if (part.settled || partStart(at) + part.fed <= start)
            continue;
        if (part.feeding) {
            part.resetOwed = true;
            continue;
        }
        part.digest.reset();
        part.fed = 0;
    }
}

bool HVDownloadContentCheck::partBlocksDone(std::size_t part, const BlocksDone& done) const
{
    const auto first = std::size_t(partStart(part) / m_blockSize);
    const auto last = std::size_t((partStart(part) + partLength(part) - 1) / m_blockSize);
    return done(first, last);
}

void HVDownloadContentCheck::blockDone(std::size_t index, const BlocksDone& done)
{
    const std::int64_t start = std::int64_t(index) * m_blockSize;
    const std::int64_t end = std::min(start + m_blockSize, m_fileSize);
    for (auto part = std::size_t(start / HVUtil::kFileHashBlockSize); part < m_partCount && partStart(part) < end; ++part) {
        if (partBlocksDone(part, done))
            settle(part, false);
    }
}

void HVDownloadContentCheck::settleDoneParts(const BlocksDone& done)
{
    for (std::size_t part = 0; part < m_partCount; ++part) {
        if (partBlocksDone(part, done))
            settle(part, false);
    }
}

void HVDownloadContentCheck::settle(std::size_t index, bool readHere)
{
    Part& part = m_parts[index];
    std::optional<kit::crypto::Digest> digest;
    std::int64_t fed = 0;
    {
        std::lock_guard lock(part.mutex);
        if (part.settled)
            return;
        part.settled = true;
        // A writer still feeding it cannot be of a done block; should one be, its digest stays
        // its own and the part is read back whole.
        if (!part.feeding && part.digest) {
            digest = std::move(part.digest);
            part.digest.reset();
            fed = part.fed;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_finishing;
    }
    const std::int64_t length = partLength(index);
    if (digest && fed == length)
        return finishPart(index, digest->finishHex(), 0);
    if (!digest)
        digest.emplace(kit::crypto::Algorithm::Sha256);
    auto readBack = [this, index, fed, length](kit::crypto::Digest& taken) {
        bool read = HVUtil::feedFileRange(m_partialPath, partStart(index) + fed, length - fed, taken);
        finishPart(index, read ? kit::Text(taken.finishHex()) : std::nullopt, length - fed);
    };
    if (readHere)
        return readBack(*digest);
    // Off the scheduler's thread: the other blocks go on arriving meanwhile.
    auto self = shared_from_this();
    auto holder = std::make_shared<kit::crypto::Digest>(std::move(*digest));
    kit::dispatch::global().async([self, holder, readBack] { readBack(*holder); });
}

void HVDownloadContentCheck::finishPart(std::size_t part, kit::Text hex, std::int64_t readBack)
{
    {
        std::lock_guard lock(m_mutex);
        m_hex[part] = std::move(hex);
        m_readBack += readBack;
        --m_finishing;
    }
    m_finished.notify_all();
}

kit::Text HVDownloadContentCheck::fileHash()
{
    for (std::size_t part = 0; part < m_partCount; ++part)
        settle(part, true);
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_finishing == 0; });
    std::vector<std::string> parts;
    parts.reserve(m_partCount);
    for (const auto& hex : m_hex) {
        if (!hex)
            return std::nullopt;
        parts.push_back(*hex);
    }
    return HVUtil::fileHashOfBlocks(parts);
}

std::int64_t HVDownloadContentCheck::bytesReadBack() const
{
    std::lock_guard lock(m_mutex);
    return m_readBack;
}
