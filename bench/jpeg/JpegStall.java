import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;

/**
 * How long another thread that allocates is held up while VornNative.saveJPEG
 * compresses a large picture: while the library holds the array in a critical
 * region the collector cannot run, and an allocating thread waits for it.
 * Prints "stall SIZE QUIET_MS DURING_MS": the longest gap between two of the
 * allocating thread's steps with no save running, and while saves run.
 * Usage: JpegStall OUTDIR SIZE (a SIZE x SIZE picture).
 */
public final class JpegStall {
    static volatile Object sink;

    public static void main(String[] args) throws Exception {
        Path out = Paths.get(args[0]).resolve("stall.jpg");
        int size = Integer.parseInt(args[1]);
        int[] pixels = new int[size * size];
        for (int i = 0; i < pixels.length; ++i) pixels[i] = (i * 2654435761L) >>> 8 > 0 ? (int) (i * 2654435761L) : i;
        double quiet = longestGap(1500, () -> {});
        double during = longestGap(0, () -> {
            for (int r = 0; r < 3; ++r)
                if (VornNative.saveJPEG(out.toString(), pixels, size, size) != 1) throw new IllegalStateException("saveJPEG failed");
        });
        System.out.printf("stall %dx%d %.1f %.1f%n", size, size, quiet, during);
        Files.deleteIfExists(out);
    }

    // Runs work (or waits millis when it is empty) while another thread
    // allocates in small steps; the longest step it took, in milliseconds.
    static double longestGap(long millis, Runnable work) throws Exception {
        AtomicBoolean done = new AtomicBoolean();
        AtomicLong longest = new AtomicLong();
        Thread allocator = new Thread(() -> {
            long last = System.nanoTime();
            while (!done.get()) {
                for (int i = 0; i < 64; ++i) sink = new byte[16 * 1024];
                long now = System.nanoTime();
                if (now - last > longest.get()) longest.set(now - last);
                last = now;
            }
        });
        allocator.start();
        Thread.sleep(200);
        longest.set(0);
        if (millis > 0) Thread.sleep(millis);
        work.run();
        done.set(true);
        allocator.join();
        return longest.get() / 1e6;
    }
}
