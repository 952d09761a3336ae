// Times a .cube round trip of the largest working grid (49 points): the
// text written by write_3d_cube_fileData and read back at 33 points by
// read_lut_from_fileData, against a bare snprintf loop writing the same
// points and a bare strtof scan of the same text.

#include "colour/lut.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kRuns = 5;
constexpr int kGrid = 49;
constexpr int kReadGrid = 33;

// Works on the file descriptor rather than the stdio stream, so whatever the process writes to
// standard output while an object lives is dropped, whichever route it takes.
class QuietStdout
{
public:
    QuietStdout()
    {
        // Text still buffered from before must reach the real output now, or a later flush would
        // send it to /dev/null.
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        // Descriptor 1 now refers to the same open file, so this extra descriptor can go.
        close(null);
    }
    ~QuietStdout()
    {
        // Flushed while descriptor 1 still points at /dev/null; otherwise text buffered in the
        // quiet scope would surface once the output is restored.
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }

private:
    int m_saved;
};

// Keeps the fastest run, since interruptions by other work can only lengthen a run.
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

void row(const char *label, double ms)
{
    std::printf("  %-52s %9.2f ms\n", label, ms);
}

} // namespace

int main()
{
    std::unique_ptr<LutGrid> grid(new LutGrid());
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j)
            for (int k = 0; k < kGrid; ++k) {
                const float r = float(i) / (kGrid - 1), g = float(j) / (kGrid - 1), b = float(k) / (kGrid - 1);
                // Each channel follows its own index and curve, so the points differ: at i = j = k
                // = 24 the inputs are 0.5 and the point is {0.5, 0.25, 0.5}.
                grid->p[i][j][k] = {r * 0.9f + 0.05f, g * g, 1.0f - b};
            }
    const long points = long(kGrid) * kGrid * kGrid;
    std::printf("%d-point grid, %ld points; best of %d runs each\n", kGrid, points, kRuns);

    char *text = nullptr;
    int length = 0;
    const double write = bestMs([&] {
        // Drops the previous run's text; on the first run the pointer is null and free does
        // nothing. The last run's text stays for both reading measurements below.
        std::free(text);
        write_3d_cube_fileData(*grid, kGrid, &text, &length);
    });
    row("write_3d_cube_fileData", write);

    std::vector<quint8> out(152592);
    bool ok = false;
    double read;
    {
        // Ends before the result row is printed, which would otherwise be lost too.
        QuietStdout quiet;
        read = bestMs([&] {
            int type = 1;
            quint8 src = 0;
            quint32 bytes = 0;
            ok = read_lut_from_fileData("bench.cube", text, length, kReadGrid, &type, &src, &bytes, out.data());
        });
    }
    row(ok ? "read_lut_from_fileData at 33 points" : "read_lut_from_fileData at 33 points (REFUSED)", read);

    // A point takes 27 characters here (three values of 8, two spaces, a newline), so 64 bytes per
    // point leave ample room.
    std::vector<char> bare(size_t(points) * 64 + 512);
    size_t used = 0;
    const double printing = bestMs([&] {
        used = 0;
        // The first index runs fastest, which is the point order of a .cube file.
        for (int k = 0; k < kGrid; ++k)
            for (int j = 0; j < kGrid; ++j)
                for (int i = 0; i < kGrid; ++i) {
                    const float_color &c = grid->p[i][j][k];
                    used += size_t(std::snprintf(bare.data() + used, bare.size() - used, "%f %f %f\n", double(c.r),
                                                 double(c.g), double(c.b)));
                }
    });
    row("bare snprintf(\"%f %f %f\\n\") loop", printing);

    // The volatile store keeps the compiler from discarding the parsing as unused work.
    volatile double sink = 0;
    const double scanning = bestMs([&] {
        double sum = 0;
        const char *p = text;
        const char *end = text + length;
        while (p < end) {
            char *next;
            const float v = std::strtof(p, &next);
            // No number starts here, as at a keyword line, so the scan moves on to the next line.
            if (next == p) {
                while (p < end && *p != '\n')
                    ++p;
                ++p;
                continue;
            }
            sum += v;
            p = next;
        }
        sink = sink + sum;
    });
    row("bare strtof scan of the text", scanning);
    std::free(text);

    std::printf("round trip / bare: %.2f x\n", (write + read) / (printing + scanning));
    return ok ? 0 : 1;
}
