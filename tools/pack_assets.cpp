// Packs every file below a folder into one blob that the programs embed.
//
// Blob layout (little-endian): "VLMA", u32 entry count, then per entry
// u32 key length, key bytes ("/" + path relative to the folder),
// u32 data length, data bytes (one brotli stream of the file's content).
// Entries are sorted by key so that the output is reproducible.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void putU32(std::ofstream& out, std::uint32_t v) {
    const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    out.write(bytes, 4);
}

std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& input) {
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    if (size == 0) size = input.size() + 1024;  // empty input
    std::vector<std::uint8_t> output(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                               input.data(), &size, output.data()))
        throw std::runtime_error("brotli compression failed");
    output.resize(size);
    return output;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pack_assets OUTPUT_BLOB INPUT_FOLDER\n";
        return 2;
    }
    const fs::path output = argv[1];
    const fs::path root = argv[2];
    try {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::vector<std::pair<std::string, fs::path>> entries;
        for (const auto& file : files) entries.emplace_back("/" + fs::relative(file, root).generic_string(), file);
        std::sort(entries.begin(), entries.end());

        const fs::path temp = output.string() + ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write("VLMA", 4);
            putU32(out, std::uint32_t(entries.size()));
            for (const auto& [key, file] : entries) {
                const auto packed = compress(readAll(file));
                putU32(out, std::uint32_t(key.size()));
                out.write(key.data(), std::streamsize(key.size()));
                putU32(out, std::uint32_t(packed.size()));
                out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
            }
            if (!out) throw std::runtime_error("cannot write " + temp.string());
        }
        fs::rename(temp, output);
        std::cout << "packed " << entries.size() << " assets into " << output.string() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "pack_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
