// Times reading a large .cube file: the reader's stages, the whole
// read_lut_from_file call, and a bare strtof scan of the same file.

#include "colour/lut.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kRuns = 5;
constexpr int kUnitGrid = 17;

// The reader's own progress lines are not part of the figures.
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }

private:
    int m_saved;
};

void row(const std::string &label, double value, const char *unit = "ms")
{
    std::printf("  %-46s %9.2f %s\n", label.c_str(), value, unit);
}

double bestMs(const std::function<void()> &work)
{
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
    }
    return best;
}

std::string writeCube(int n)
{
    const std::string path = "/tmp/bench_lut_read_" + std::to_string(n) + "_" + std::to_string(getpid()) + ".cube";
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror("fopen");
        std::exit(1);
    }
    std::fprintf(f, "TITLE \"bench\"\n# generated\nLUT_3D_SIZE %d\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n", n);
    for (long m = 0; m < long(n) * n * n; ++m) {
        const double r = double(m % n) / (n - 1), g = double(m / n % n) / (n - 1), b = double(m / n / n) / (n - 1);
        std::fprintf(f, "%.6f %.6f %.6f\n", r * 0.9 + 0.05, g * g, 1.0 - b);
    }
    std::fclose(f);
    return path;
}

// The baseline: the file read whole, then every number taken by strtof.
double bareScan(const std::string &path, long *numbers)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<char> text(size_t(size) + 1);
    const size_t got = std::fread(text.data(), 1, size_t(size), f);
    text[got] = 0;
    std::fclose(f);
    double sum = 0;
    long count = 0;
    const char *p = text.data();
    while (*p) {
        char *end;
        const float v = std::strtof(p, &end);
        if (end == p) {
            p = std::strchr(p, '\n'); // not a number: skip the line
            if (!p)
                break;
            ++p;
            continue;
        }
        sum += v;
        ++count;
        p = end;
    }
    *numbers = count;
    return sum;
}

void benchFile(int n)
{
    const std::string path = writeCube(n);
    const long lines = long(n) * n * n;
    std::printf("\n%d-point .cube file, %ld data lines\n", n, lines);

    long numbers = 0;
    volatile double sink = 0;
    const double bare = bestMs([&] { sink = sink + bareScan(path, &numbers); });
    row("bare strtof scan (" + std::to_string(numbers) + " numbers)", bare);

    std::unique_ptr<LutGrid> grid(new LutGrid());
    int lutType = 1, size = 0;
    bool parsed = false;
    double header;
    {
        QuietStdout quiet;
        header = bestMs([&] {
            FILE *f = std::fopen(path.c_str(), "r");
            parsed = read_cube_header(f, &lutType, &size);
            std::fclose(f);
        });
    }
    row("header (size " + std::to_string(size) + (parsed ? ", accepted)" : ", refused)"), header);

    if (parsed) {
        const double data = bestMs([&] {
            FILE *f = std::fopen(path.c_str(), "r");
            read_cube_header(f, &lutType, &size);
            parsed = read_cube_lut3d(f, *grid, size);
            std::fclose(f);
        });
        row("header + data points", data);
        std::vector<quint8> words(size_t(4 * kUnitGrid * kUnitGrid * kUnitGrid));
        quint32 bytes = 0;
        const double pack =
            bestMs([&] { convert_float_3d_lut_to_int_hw_size(*grid, size, words.data(), &bytes, kUnitGrid); });
        row("resample to " + std::to_string(kUnitGrid) + " points and pack", pack);
    } else {
        // The .dat reader counts every data line with the same scanner
        // before it finds no grid size of 48 or less for the count.
        const std::string dat = path + ".dat";
        std::rename(path.c_str(), dat.c_str());
        std::vector<quint8> out(152592);
        quint8 src = 0;
        quint32 bytes = 0;
        double scan;
        {
            QuietStdout quiet;
            scan = bestMs([&] {
                int type = 1;
                read_lut_from_file(dat.c_str(), kUnitGrid, &type, &src, &bytes, out.data());
            });
        }
        std::rename(dat.c_str(), path.c_str());
        row("reader's scan of every line (as .dat)", scan);
        row("reader's scan / bare scan", scan / bare, "x");
    }

    std::vector<quint8> out(152592);
    quint8 src = 0;
    quint32 bytes = 0;
    bool ok = false;
    double whole;
    {
        QuietStdout quiet;
        whole = bestMs([&] {
            int type = 1;
            ok = read_lut_from_file(path.c_str(), kUnitGrid, &type, &src, &bytes, out.data());
        });
    }
    row(std::string("read_lut_from_file, whole read (") + (ok ? "read)" : "refused)"), whole);
    if (ok)
        row("whole read / bare scan", whole / bare, "x");
    else
        std::printf("  (3D sizes of 50 and more are refused: the working grid holds 49 points per axis)\n");
    std::remove(path.c_str());
}

} // namespace

int main()
{
    std::printf("best of %d runs each\n", kRuns);
    benchFile(65);
    benchFile(49);
    benchFile(33);
    return 0;
}
