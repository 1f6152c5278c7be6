import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * VornNative.saveJPEG timed from the JVM: each argument pair is a binary PPM
 * and a name for its picture; prints one line "jvm NAME WALL_MS CPU_MS" each,
 * the medians of the wall time and of the calling thread's processor time.
 * Usage: JpegBench OUTDIR NAME FILE.ppm [NAME FILE.ppm]...
 */
public final class JpegBench {
    static final int RUNS = 7;

    public static void main(String[] args) throws Exception {
        Path out = Paths.get(args[0]).resolve("jvm.jpg");
        for (int a = 1; a + 1 < args.length; a += 2) {
            String name = args[a];
            byte[] b = Files.readAllBytes(Paths.get(args[a + 1]));
            int[] at = {0};
            if (!token(b, at).equals("P6")) throw new IllegalArgumentException("not a P6 file");
            int width = Integer.parseInt(token(b, at));
            int height = Integer.parseInt(token(b, at));
            if (!token(b, at).equals("255")) throw new IllegalArgumentException("maxval is not 255");
            int pos = at[0] + 1;
            int[] pixels = new int[width * height];
            for (int i = 0; i < pixels.length; ++i, pos += 3)
                pixels[i] = (b[pos] & 0xFF) << 16 | (b[pos + 1] & 0xFF) << 8 | (b[pos + 2] & 0xFF);
            b = null;
            if (VornNative.saveJPEG(out.toString(), pixels, width, height) != 1) throw new IllegalStateException("saveJPEG failed");
            ThreadMXBean threads = ManagementFactory.getThreadMXBean();
            double[] ms = new double[RUNS];
            double[] cpu = new double[RUNS];
            for (int r = 0; r < RUNS; ++r) {
                long startCpu = threads.getCurrentThreadCpuTime();
                long start = System.nanoTime();
                int result = VornNative.saveJPEG(out.toString(), pixels, width, height);
                ms[r] = (System.nanoTime() - start) / 1e6;
                cpu[r] = (threads.getCurrentThreadCpuTime() - startCpu) / 1e6;
                if (result != 1) throw new IllegalStateException("saveJPEG failed");
            }
            Arrays.sort(ms);
            Arrays.sort(cpu);
            System.out.printf("jvm %s %.1f %.1f%n", name, ms[RUNS / 2], cpu[RUNS / 2]);
        }
        Files.deleteIfExists(out);
    }

    static String token(byte[] b, int[] at) {
        int i = at[0];
        while (i < b.length && (Character.isWhitespace(b[i]) || b[i] == '#')) {
            if (b[i] == '#') while (i < b.length && b[i] != '\n') ++i;
            else ++i;
        }
        int start = i;
        while (i < b.length && !Character.isWhitespace(b[i])) ++i;
        at[0] = i;
        return new String(b, start, i - start, java.nio.charset.StandardCharsets.US_ASCII);
    }
}
