import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Queue;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Several Java threads call the methods at once; every result is checked and
 * every output must equal the one made by a lone call. makeCab takes its
 * entries relative to its own directory, so it also shows that no other
 * call changes the current directory under it.
 */
class ThreadsTest {
    @TempDir
    Path scratch;

    interface Job {
        void run(int thread, int round) throws Exception;
    }

    // The reference outputs of lone calls, each with a job that must match it.
    Job gifJob(Path ref) throws Exception {
        Path gif = VornTestSupport.copyFixture("interlaced-rose.gif", ref, "rose.gif");
        assertEquals(1, VornNative.makeTransparent(gif.toString()), "reference makeTransparent");
        byte[] expected = Files.readAllBytes(gif);
        return (t, r) -> {
            Path mine = VornTestSupport.copyFixture("interlaced-rose.gif", scratch, "gif-" + t + "-" + r + ".gif");
            assertEquals(1, VornNative.makeTransparent(mine.toString()), "thread " + t + " makeTransparent");
            assertArrayEquals(expected, Files.readAllBytes(mine), "thread " + t + ": the GIF is the lone call's");
            Files.delete(mine);
        };
    }

    Job jpegJob(Path ref) throws Exception {
        int[] pixels = VornTestSupport.readPpm(VornTestSupport.fixture("rose-70x46.ppm")).pixels;
        Path jpg = ref.resolve("rose.jpg");
        assertEquals(1, VornNative.saveJPEG(jpg.toString(), pixels, 70, 46), "reference saveJPEG");
        byte[] expected = Files.readAllBytes(jpg);
        return (t, r) -> {
            Path mine = scratch.resolve("jpg-" + t + "-" + r + ".jpg");
            assertEquals(1, VornNative.saveJPEG(mine.toString(), pixels, 70, 46), "thread " + t + " saveJPEG");
            assertArrayEquals(expected, Files.readAllBytes(mine), "thread " + t + ": the JPEG is the lone call's");
            Files.delete(mine);
        };
    }

    // A larger picture while the heap churns: the collector must run while
    // other threads hold the array pinned or wait for the call lock.
    Job pinnedJpegJob(Path ref) throws Exception {
        int w = 640, h = 480;
        int[] pixels = new int[w * h];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[y * w + x] = (x * 255 / w) << 16 | (y * 255 / h) << 8 | ((x ^ y) & 0xFF);
        Path jpg = ref.resolve("pinned.jpg");
        assertEquals(1, VornNative.saveJPEG(jpg.toString(), pixels, w, h), "reference saveJPEG 640x480");
        byte[] expected = Files.readAllBytes(jpg);
        return (t, r) -> {
            List<int[]> garbage = new ArrayList<>();
            for (int i = 0; i < 64; ++i) garbage.add(new int[16384]);
            Path mine = scratch.resolve("pinned-" + t + "-" + r + ".jpg");
            assertEquals(1, VornNative.saveJPEG(mine.toString(), pixels, w, h), "thread " + t + " saveJPEG 640x480");
            assertEquals(64, garbage.size());
            assertArrayEquals(expected, Files.readAllBytes(mine), "thread " + t + ": the 640x480 JPEG is the lone call's");
            Files.delete(mine);
        };
    }

    Job soundJob(Path ref) throws Exception {
        Path wav = VornTestSupport.fixture("stereo-s16-44100.wav");
        Path au = ref.resolve("stereo.au");
        assertEquals(1, VornNative.wav2au(wav.toString(), au.toString()), "reference wav2au");
        byte[] expected = Files.readAllBytes(au);
        return (t, r) -> {
            Path mine = scratch.resolve("au-" + t + "-" + r + ".au");
            assertEquals(1, VornNative.wav2au(wav.toString(), mine.toString()), "thread " + t + " wav2au");
            assertArrayEquals(expected, Files.readAllBytes(mine), "thread " + t + ": the AU file is the lone call's");
            Files.delete(mine);
        };
    }

    Job cabinetJob() {
        return (t, r) -> {
            Path mine = Files.createDirectories(scratch.resolve("cab-" + t + "-" + r));
            VornTestSupport.copyFixture("tiny-5x3.gif", mine, "t" + t + ".gif");
            VornTestSupport.copyFixture("tone-u8-mono-11025.wav", mine, "r" + r + ".wav");
            assertEquals(1, VornNative.makeCab(new String[] {"t" + t + ".gif", "+", "r" + r + ".wav"}, mine + "/", "p.cab"),
                         "thread " + t + " makeCab with relative entries");
            assertEquals(2, VornTestSupport.cabFolders(mine.resolve("p.cab")), "thread " + t + ": the cabinet has two folders");
        };
    }

    static Job clipboardJob() {
        return (t, r) -> assertEquals(VornTestSupport.DESKTOP ? 1 : 0,
                                      VornNative.copyToClipboard("thread " + t + " round " + r),
                                      "thread " + t + " copyToClipboard");
    }

    @Test
    void callsSideBySideGiveTheLoneCallsOutputs() throws Exception {
        Path ref = VornTestSupport.fresh(scratch, "reference");
        List<Job> jobs = List.of(gifJob(ref), jpegJob(ref), soundJob(ref), cabinetJob(), clipboardJob(), pinnedJpegJob(ref));
        int threadCount = 6, rounds = 8;
        CyclicBarrier start = new CyclicBarrier(threadCount);
        List<Thread> threads = new ArrayList<>();
        AtomicInteger calls = new AtomicInteger();
        Queue<Throwable> failures = new ConcurrentLinkedQueue<>();
        for (int t = 0; t < threadCount; ++t) {
            final int thread = t;
            Thread th = new Thread(() -> {
                try {
                    start.await();
                } catch (Exception e) {
                    failures.add(new AssertionError("thread " + thread + " did not start", e));
                    return;
                }
                for (int r = 0; r < rounds; ++r) {
                    for (int j = 0; j < jobs.size(); ++j) {
                        try {
                            jobs.get((j + thread) % jobs.size()).run(thread, r);
                        } catch (Throwable e) {
                            failures.add(e);
                        }
                        calls.incrementAndGet();
                    }
                }
            });
            threads.add(th);
            th.start();
        }
        for (Thread th : threads) th.join(120_000);
        for (Thread th : threads) assertFalse(th.isAlive(), "every thread finished");
        assertTrue(failures.isEmpty(), failures.size() + " job(s) failed; the first: " + failures.peek());
        assertEquals(threadCount * rounds * jobs.size(), calls.get(), "calls made");
        List<String> cabs = new ArrayList<>(List.of("cabextract", "-t", "-q"));
        try (Stream<Path> s = Files.list(scratch)) {
            s.filter(p -> p.getFileName().toString().startsWith("cab-")).forEach(p -> cabs.add(p.resolve("p.cab").toString()));
        }
        assertEquals(threadCount * rounds, cabs.size() - 3, "cabinets made");
        VornTestSupport.Result r = VornTestSupport.exec(cabs, 120);
        assertEquals(0, r.exit, "cabextract -t passes every cabinet the threads made: " + r.text() + r.err);
    }
}
