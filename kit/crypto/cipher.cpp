/*
 * Runs single DES in ECB mode and RC4 through OpenSSL's legacy provider, which is loaded into a
 * library context private to this code rather than the process-wide default one. loadedCiphers()
 * builds that context once, on first use, and keeps the load status beside it. desEcbEncrypt,
 * desEcbDecrypt and rc4 check that status and the key and input lengths, then hand the fetched
 * cipher to run(), which streams the input through an EVP cipher context. tryLegacyProviderIn
 * repeats the same load into a context that is freed at once.
 */
#include "kit/crypto/cipher.h"

#include <algorithm>
#include <vector>

#include <openssl/provider.h>

#include "kit/crypto/crypto_error.h"
#include "kit/crypto/openssl_support.h"

namespace kit::crypto {

namespace {

// A library context holding the default and legacy providers and the two ciphers fetched
// from it.
class LegacyCiphers {
public:
    LegacyCiphers() = default;
    // Releases in reverse order of loading: the ciphers, then the providers, then the context they
    // belong to. Every field starts null, so this also cleans up after a load that stopped
    // partway.
    ~LegacyCiphers()
    {
        EVP_CIPHER_free(rc4);
        EVP_CIPHER_free(des);
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
        if (defaults)
            OSSL_PROVIDER_unload(defaults);
        OSSL_LIB_CTX_free(context);
    }
    LegacyCiphers(const LegacyCiphers&) = delete;
    LegacyCiphers& operator=(const LegacyCiphers&) = delete;

    // moduleDirectory empty: OpenSSL's own search path ($OPENSSL_MODULES or its built-in one).
    Status load(const std::string& moduleDirectory)
    {
        context = OSSL_LIB_CTX_new();
        if (!context)
            return detail::libraryError("creating a library context");
        // An empty directory leaves the context on OpenSSL's default module search path.
        if (!moduleDirectory.empty() && !OSSL_PROVIDER_set_default_search_path(context, moduleDirectory.c_str()))
            return detail::libraryError("setting the provider search path");
        defaults = OSSL_PROVIDER_load(context, "default");
        legacy = OSSL_PROVIDER_load(context, "legacy");
        // Loading any provider explicitly stops OpenSSL from loading the default one on its own,
        // so both are loaded here by hand and both must succeed.
        if (!defaults || !legacy)
            return detail::makeCryptoError(kErrorLegacyUnavailable,
                "OpenSSL's legacy provider cannot be loaded; single DES and RC4 are unavailable");
        des = EVP_CIPHER_fetch(context, "DES-ECB", nullptr);
        rc4 = EVP_CIPHER_fetch(context, "RC4", nullptr);
        if (!des || !rc4)
            return detail::makeCryptoError(kErrorLegacyUnavailable,
                "OpenSSL's legacy provider offers no DES-ECB or RC4");
        return {};
    }

    OSSL_LIB_CTX* context { nullptr };
    OSSL_PROVIDER* defaults { nullptr };
    OSSL_PROVIDER* legacy { nullptr };
    EVP_CIPHER* des { nullptr };
    EVP_CIPHER* rc4 { nullptr };
};

// Keeps the outcome of the single load next to the context, so each later call reports the same
// error without retrying the load.
struct LoadedCiphers {
    LegacyCiphers ciphers;
    Status status;
};

// Loaded once for the process and never unloaded: OpenSSL's own exit handler may run after
// static destructors would.
const LoadedCiphers& loadedCiphers()
{
    // The lambda runs once, under C++'s thread-safe initialisation of function statics. The
    // allocated object is never deleted.
    static const LoadedCiphers* loaded = [] {
        auto* made = new LoadedCiphers;
        made->status = made->ciphers.load({});
        return made;
    }();
    return *loaded;
}

// Two-step set-up: the first EVP_CipherInit_ex2 selects the cipher without a key, so the key
// length can be set (RC4 takes 1 to 256 bytes), and the second supplies the key. `padded` switches
// PKCS#7 padding on, which only DES uses.
Result<Data> run(const EVP_CIPHER* cipher, bool encrypt, std::string_view key, std::string_view input, bool padded)
{
    detail::CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || !EVP_CipherInit_ex2(context.get(), cipher, nullptr, nullptr, encrypt ? 1 : 0, nullptr))
        return detail::libraryError("starting a cipher");
    if (!EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.size())))
        return detail::makeCryptoError(kErrorBadKey, "key length not accepted by the cipher");
    if (!EVP_CipherInit_ex2(context.get(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
            encrypt ? 1 : 0, nullptr)
        || !EVP_CIPHER_CTX_set_padding(context.get(), padded ? 1 : 0))
        return detail::libraryError("keying a cipher");

    std::size_t blockSize = static_cast<std::size_t>(EVP_CIPHER_CTX_get_block_size(context.get()));
    // Room for the input plus one block, because padding adds at most one block. For example, 5
    // bytes of DES plain text become 8 bytes and 8 bytes become 16. RC4's block size is 1.
    std::vector<std::uint8_t> out(input.size() + blockSize);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < input.size();) {
        // Each piece is at most kMaxChunk, so its length fits the int that EVP_CipherUpdate takes.
        std::size_t piece = std::min(input.size() - offset, detail::kMaxChunk);
        int produced = 0;
        if (!EVP_CipherUpdate(context.get(), out.data() + written, &produced,
                reinterpret_cast<const unsigned char*>(input.data() + offset), static_cast<int>(piece)))
            return detail::libraryError("running a cipher");
        written += static_cast<std::size_t>(produced);
        offset += piece;
    }
    int produced = 0;
    // The final step is where DES decryption checks the padding, so a failure here is reported as
    // bad padding.
    if (!EVP_CipherFinal_ex(context.get(), out.data() + written, &produced))
        return detail::makeCryptoError(kErrorBadPadding, "decrypted padding is not valid");
    written += static_cast<std::size_t>(produced);
    // Trims the spare room down to the bytes actually produced.
    out.resize(written);
    return Data(std::move(out));
}

Result<Data> runDes(std::string_view key, std::string_view input, bool encrypt)
{
    const LoadedCiphers& loaded = loadedCiphers();
    if (!loaded.status)
        return loaded.status.error();
    // The key length is checked here, so a wrong key gets kErrorBadKey before OpenSSL sees it.
    if (key.size() != 8)
        return makeError(kErrorBadKey, "a DES key is 8 bytes", kErrorDomain);
    // Cipher text that is empty or, say, 12 bytes long is refused here. Encryption takes any
    // length; empty plain text yields one whole padding block.
    if (!encrypt && (input.empty() || input.size() % 8 != 0))
        return makeError(kErrorBadInput, "DES cipher text is not whole 8-byte blocks", kErrorDomain);
    return run(loaded.ciphers.des, encrypt, key, input, true);
}

}

Result<Data> desEcbEncrypt(std::string_view key, std::string_view plain) { return runDes(key, plain, true); }
Result<Data> desEcbDecrypt(std::string_view key, std::string_view cipherText) { return runDes(key, cipherText, false); }

// Always runs in the encrypting direction: RC4 XORs a key stream into the input, so the same call
// also decrypts.
Result<Data> rc4(std::string_view key, std::string_view input)
{
    const LoadedCiphers& loaded = loadedCiphers();
    if (!loaded.status)
        return loaded.status.error();
    if (key.empty() || key.size() > 256)
        return makeError(kErrorBadKey, "an RC4 key is 1 to 256 bytes", kErrorDomain);
    return run(loaded.ciphers.rc4, true, key, input, false);
}

// Triggers the one-time load if no earlier call has.
Status legacyCiphersAvailable() { return loadedCiphers().status; }

Status detail::tryLegacyProviderIn(const std::string& moduleDirectory)
{
    // A local instance: its destructor unloads both providers and frees the context as soon as the
    // status is taken. The shared instance is left untouched.
    LegacyCiphers ciphers;
    return ciphers.load(moduleDirectory);
}

}
