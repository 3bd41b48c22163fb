// kelbo-prxgen IN.elf OUT.prx: the converter (see convert.h).
#include <cstdio>

#include "tools/prx/convert.h"
#include "tools/prx/file_io.h"

// Reads IN.elf, converts it, writes OUT.prx and prints the summary. It exits 2 on a wrong argument
// count and 1 on a failed read, conversion or write.
int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: kelbo-prxgen IN.elf OUT.prx\n");
        return 2;
    }
    prx::Bytes elf, out;
    if (!prx::read_file(argv[1], elf)) {
        fprintf(stderr, "kelbo-prxgen: cannot read %s\n", argv[1]);
        return 1;
    }
    prx::ConvertSummary sum;
    std::string err;
    if (!prx::convert_to_prx(elf, out, sum, err)) {
        fprintf(stderr, "kelbo-prxgen: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    if (!prx::write_file(argv[2], out)) {
        fprintf(stderr, "kelbo-prxgen: cannot write %s\n", argv[2]);
        return 1;
    }
    // The image size exceeds the file size by the zero-filled part.
    printf("kelbo-prxgen: %s: %zu bytes, image %u bytes (%u from the file), %u relocations (%u PC-relative or absolute dropped)\n",
           argv[2], out.size(), sum.image_size, sum.file_size, sum.relocations, sum.dropped);
    return 0;
}
