// LoadRif over untrusted bytes in both forms a level can take. The first byte
// picks the form: the rest as given (a plain stream or a raw container), or
// the rest wrapped in a sound container, so that the parser also meets
// arbitrary streams behind a valid code. Every input is copied into a block
// of exactly its length, so that any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chunkfile/tessera.h"

namespace {

std::vector<unsigned char> CompileTree(RifItem* root) {
    uint32_t length = 0;
    void* stream = CompileRif(root, &length);
    if (stream == nullptr) {
        std::abort();  // a loaded tree always compiles
    }
    const auto* bytes = static_cast<const unsigned char*>(stream);
    std::vector<unsigned char> result(bytes, bytes + length);
    ReleaseBuffer(stream);
    return result;
}

// A loaded tree compiles, and its stream loads back to the same tree, given
// plain or as the container SaveRif makes of it: names are kept byte for
// byte, so no chunk changes its kind on the way.
void CheckLoaded(RifItem* root) {
    if (root == nullptr) {
        return;
    }
    const std::vector<unsigned char> stream = CompileTree(root);
    uint32_t length = 0;
    void* container = SaveRif(root, &length);
    DeleteRifItem(root);
    if (container == nullptr) {
        std::abort();
    }
    RifItem* fromStream = LoadRif(stream.data(), static_cast<uint32_t>(stream.size()));
    RifItem* fromContainer = LoadRif(container, length);
    ReleaseBuffer(container);
    if (fromStream == nullptr || fromContainer == nullptr) {
        std::abort();
    }
    if (CompileTree(fromStream) != stream || CompileTree(fromContainer) != stream) {
        std::abort();
    }
    DeleteRifItem(fromStream);
    DeleteRifItem(fromContainer);
}

void WriteSeed(const std::string& path, unsigned char form, const unsigned char* bytes,
               std::size_t size) {
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fputc(form, file);
        std::fwrite(bytes, 1, size, file);
        std::fclose(file);
    }
}

// Seeds that reach every path of the decoder: a level whose coded stream is
// longer than the 48 KiB from which three lanes decode, in both forms, made
// here rather than kept as files. Written into the folder TESSERA_FUZZ_SEEDS
// names, when it is set (scripts/fuzz sets it to the run's corpus).
void WriteSeeds() {
    const char* folder = std::getenv("TESSERA_FUZZ_SEEDS");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    constexpr std::uint32_t kPayload = 96 * 1024;
    RifItem* root = CreateRifItemFolder("REBINFF2");
    RifItem* env = InsertRifItemFolder("REBENVDT", root, RIF_LAST);
    const unsigned char record[8] = {0x3f, 0, 0, 0, 7, 0, 0, 0};
    InsertRifItemChild("QELENVIR", record, sizeof record, env, RIF_LAST);
    std::vector<unsigned char> payload(kPayload);
    std::uint32_t state = 12345;
    for (unsigned char& byte : payload) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(state >> 16);
    }
    InsertRifItemChild("SHPRAWVT", payload.data(), kPayload, root, RIF_LAST);
    const std::vector<unsigned char> stream = CompileTree(root);
    uint32_t length = 0;
    void* container = SaveRif(root, &length);
    DeleteRifItem(root);
    const std::string base = std::string(folder) + "/made-";
    WriteSeed(base + "plain-wrapped", 1, stream.data(), stream.size());
    if (container != nullptr) {
        WriteSeed(base + "container", 0, static_cast<const unsigned char*>(container), length);
    }
    ReleaseBuffer(container);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WriteSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    const bool wrap = (data[0] & 1) != 0;
    std::vector<unsigned char> body(data + 1, data + size);
    if (!wrap) {
        // A block of exactly the input's length (one byte for an empty one).
        auto* exact = static_cast<unsigned char*>(std::malloc(body.empty() ? 1 : body.size()));
        if (!body.empty()) {
            std::memcpy(exact, body.data(), body.size());
        }
        CheckLoaded(LoadRif(exact, static_cast<uint32_t>(body.size())));
        std::free(exact);
        return 0;
    }
    if (body.empty()) {
        return 0;
    }
    uint32_t length = 0;
    void* container = CompressRif(body.data(), static_cast<uint32_t>(body.size()), &length);
    if (container == nullptr) {
        return 0;
    }
    unsigned char* exact = static_cast<unsigned char*>(std::malloc(length));
    std::memcpy(exact, container, length);
    ReleaseBuffer(container);
    CheckLoaded(LoadRif(exact, length));
    std::free(exact);
    return 0;
}
