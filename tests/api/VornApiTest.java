package vorn.api.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystem;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;
import org.vornnative.CabFolder;
import org.vornnative.Vorn;
import org.vornnative.VornException;

/**
 * org.vornnative.Vorn from a program in a package of its own, compiled
 * against the jar alone: every method's work read back by an independent
 * reader, every failure of the library's guarantees a VornException that
 * says why, and warnings returned.
 */
class VornApiTest {
    @TempDir
    Path dir;

    // ---- work done

    @Test
    void makeTransparentRewritesTheGif() throws Exception {
        for (String fixture : List.of("tiny-5x3.gif", "interlaced-rose.gif", "rose-87a.gif")) {
            Path gif = Fixtures.copy("gif/" + fixture, dir, fixture);
            Fixtures.Gif before = Fixtures.readGif(gif);
            assertEquals(-1, before.transparent, fixture + " declares no transparency to begin with");
            assertEquals(List.of(), Vorn.makeTransparent(gif), fixture);
            Fixtures.checkTransparent(before, gif);
        }
    }

    // A GIF whose image data breaks off is written back as far as it decoded:
    // the call returns the warning, not an exception.
    @Test
    void makeTransparentReturnsTheDecodersWarning() throws Exception {
        Path gif = Fixtures.copy("gif/hostile/cut-two-colour-37x23-50pc.gif", dir, "cut.gif");
        byte[] before = Files.readAllBytes(gif);
        List<String> warnings = Vorn.makeTransparent(gif);
        assertEquals(List.of("Gif decoder"), warnings);
        assertThrows(UnsupportedOperationException.class, () -> warnings.add("x"), "the warnings are read only");
        byte[] after = Files.readAllBytes(gif);
        assertFalse(Arrays.equals(before, after), "the picture was rewritten");
        assertEquals(37, Fixtures.readGif(gif).width);
    }

    static int[] quadrants(int w, int h) {
        int[] p = new int[w * h];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[y * w + x] = y < h / 2 ? (x < w / 2 ? 0xFF0000 : 0x00FF00) : (x < w / 2 ? 0x0000FF : 0xFFFFFF);
        return p;
    }

    @Test
    void saveJPEGFromPixels() throws Exception {
        Path jpeg = dir.resolve("quadrants.jpg");
        assertEquals(List.of(), Vorn.saveJPEG(jpeg, quadrants(64, 48), 64, 48));
        int[] decoded = Fixtures.djpeg(jpeg);
        assertEquals(64, decoded[0]);
        assertEquals(48, decoded[1]);
        int[][] probes = {{8, 8, 0xFF0000}, {56, 8, 0x00FF00}, {8, 40, 0x0000FF}, {56, 40, 0xFFFFFF}};
        for (int[] p : probes) {
            int got = decoded[2 + p[1] * 64 + p[0]];
            assertTrue(Fixtures.near(p[2], got, 24), String.format("(%d,%d) is %06X", p[0], p[1], got));
        }
    }

    // Any image type gives the file its getRGB values give through the pixel
    // array, whichever way the bands fall: many rows to a band, or a few rows
    // of the widest picture the library takes, the last band short.
    @ParameterizedTest
    @ValueSource(ints = {BufferedImage.TYPE_INT_RGB, BufferedImage.TYPE_INT_ARGB, BufferedImage.TYPE_3BYTE_BGR,
                         BufferedImage.TYPE_BYTE_GRAY, BufferedImage.TYPE_BYTE_INDEXED,
                         BufferedImage.TYPE_USHORT_565_RGB})
    void saveJPEGFromAnyImageType(int type) throws Exception {
        for (int[] size : new int[][] {{300, 700}, {21844, 7}, {1, 1}}) {
            BufferedImage image = new BufferedImage(size[0], size[1], type);
            Graphics2D g = image.createGraphics();
            for (int i = 0; i < 12; ++i) {
                g.setColor(new Color(i * 20, 255 - i * 20, (i * 77) & 0xFF));
                g.fillRect(i * size[0] / 12, 0, size[0] / 12 + 1, size[1]);
                g.fillOval(size[0] / 3, i * size[1] / 12, size[0] / 4 + 1, size[1] / 12 + 1);
            }
            g.dispose();
            Path fromImage = dir.resolve("image.jpg");
            Path fromPixels = dir.resolve("pixels.jpg");
            assertEquals(List.of(), Vorn.saveJPEG(fromImage, image));
            int[] pixels = image.getRGB(0, 0, size[0], size[1], null, 0, size[0]);
            assertEquals(List.of(), Vorn.saveJPEG(fromPixels, pixels, size[0], size[1]));
            assertArrayEquals(Files.readAllBytes(fromPixels), Files.readAllBytes(fromImage),
                              "type " + type + ", " + size[0] + "x" + size[1]);
            int[] decoded = Fixtures.djpeg(fromImage);
            assertEquals(size[0], decoded[0]);
            assertEquals(size[1], decoded[1]);
        }
    }

    @Test
    void wav2auConverts() throws Exception {
        Path au = dir.resolve("stereo.au");
        assertEquals(List.of(), Vorn.wav2au(Fixtures.data("wav/stereo-s16-44100.wav"), au));
        assertEquals(8012, Fixtures.checkAu(au), "one second gives 8012 frames");
        // Over itself: the sound replaces its own file.
        Path same = Fixtures.copy("wav/mono-s16-8012.wav", dir, "same.wav");
        assertEquals(List.of(), Vorn.wav2au(same, same));
        Fixtures.checkAu(same);
    }

    // Folders as listed, relative files read from the cabinet's folder (not
    // the current directory), names as given or as chosen, a file named "+".
    @Test
    void makeCabPacksFoldersUnderTheirNames() throws Exception {
        Path folder = Files.createDirectories(dir.resolve("cab"));
        Files.createDirectories(folder.resolve("docs"));
        Files.writeString(folder.resolve("docs/a.txt"), "alpha\n".repeat(500));
        Files.writeString(folder.resolve("+"), "a file named plus");
        Path elsewhere = Files.writeString(dir.resolve("elsewhere.bin"), "from another folder");
        Fixtures.copy("gif/tiny-5x3.gif", folder, "t.gif");
        Path cabinet = folder.resolve("pack.cab");
        List<CabFolder> folders = List.of(
            CabFolder.of(Paths.get("docs/a.txt"), Paths.get("t.gif")),
            CabFolder.of(),  // adds nothing
            CabFolder.of(Paths.get("+")).with(elsewhere, "other/e.bin").with(Paths.get("t.gif"), "copy.gif"));
        assertEquals(List.of(), Vorn.makeCab(cabinet, folders));

        byte[] header = Files.readAllBytes(cabinet);
        assertEquals("MSCF", new String(header, 0, 4, StandardCharsets.US_ASCII));
        assertEquals(2, (header[26] & 0xFF) | (header[27] & 0xFF) << 8, "two folders");
        Fixtures.Run test = Fixtures.run(List.of("cabextract", "-t", cabinet.toString()), null);
        assertEquals(0, test.exit, test.toString());
        Path out = Files.createDirectories(dir.resolve("out"));
        Fixtures.Run extract =
            Fixtures.run(List.of("cabextract", "-q", "-d", out.toString(), cabinet.toString()), null);
        assertEquals(0, extract.exit, extract.toString());
        Map<String, Path> expected = Map.of("docs/a.txt", folder.resolve("docs/a.txt"),
                                            "t.gif", folder.resolve("t.gif"), "+", folder.resolve("+"),
                                            "other/e.bin", elsewhere, "copy.gif", folder.resolve("t.gif"));
        for (Map.Entry<String, Path> e : expected.entrySet())
            assertArrayEquals(Files.readAllBytes(e.getValue()), Files.readAllBytes(out.resolve(e.getKey())),
                              e.getKey());
        try (Stream<Path> all = Files.walk(out)) {
            assertEquals(expected.size(), all.filter(Files::isRegularFile).count(), "nothing else in the cabinet");
        }
    }

    // A picture whose rows cannot be read: its exception reaches the caller
    // as it was thrown, and the old file stays.
    @Test
    void anImageThatThrowsLeavesTheOldFile() throws Exception {
        BufferedImage broken = new BufferedImage(300, 700, BufferedImage.TYPE_INT_RGB) {
            int bands;

            @Override
            public int[] getRGB(int x, int y, int w, int h, int[] out, int offset, int scan) {
                if (++bands == 2) throw new IllegalStateException("no rows here");
                return super.getRGB(x, y, w, h, out, offset, scan);
            }
        };
        Path jpeg = dir.resolve("kept.jpg");
        byte[] old = "an earlier picture".getBytes(StandardCharsets.US_ASCII);
        Files.write(jpeg, old);
        IllegalStateException e = assertThrows(IllegalStateException.class, () -> Vorn.saveJPEG(jpeg, broken));
        assertEquals("no rows here", e.getMessage());
        assertArrayEquals(old, Files.readAllBytes(jpeg));
        assertEquals(List.of("kept.jpg"), Fixtures.names(dir));
    }

    // ---- failures: what the library said, and the files as they were

    interface Call {
        List<String> call(Path dir) throws Exception;
    }

    static Arguments failure(String what, Call call, String... reasons) {
        return Arguments.of(what, call, List.of(reasons));
    }

    static final int[] FOUR = new int[16];

    static Stream<Arguments> failures() {
        String addFailure = "FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]";
        return Stream.of(
            failure("a missing GIF", d -> Vorn.makeTransparent(d.resolve("missing.gif")),
                    "File not found: {dir}/missing.gif"),
            failure("a WAV named .gif", d -> Vorn.makeTransparent(Fixtures.copy("wav/mono-s16-8012.wav", d, "s.gif")),
                    "Bad format: {dir}/s.gif"),
            failure("a folder for a GIF", d -> Vorn.makeTransparent(Files.createDirectory(d.resolve("f.gif"))),
                    "File not found: {dir}/f.gif"),
            failure("a GIF name over 255 bytes", d -> Vorn.makeTransparent(d.resolve("n".repeat(250) + ".gif")),
                    "Name longer than 255 bytes: {dir}/" + "n".repeat(250) + ".gif"),
            failure("a GIF with no image",
                    d -> Vorn.makeTransparent(Fixtures.copy("gif/hostile/trailer-before-image.gif", d, "t.gif")),
                    "makeTransparent: {dir}/t.gif: not done"),
            failure("a JPEG of width 0", d -> Vorn.saveJPEG(d.resolve("kept.jpg"), FOUR, 0, 4),
                    "Empty JPEG image (DNL not supported)"),
            failure("a negative JPEG height", d -> Vorn.saveJPEG(d.resolve("kept.jpg"), FOUR, 4, -4),
                    "Bad picture size: 4 x -4"),
            failure("a short pixel array", d -> Vorn.saveJPEG(d.resolve("kept.jpg"), new int[15], 4, 4),
                    "Too few pixels: 15 for 4 x 4"),
            failure("a picture wider than the library takes",
                    d -> Vorn.saveJPEG(d.resolve("kept.jpg"), new int[21845], 21845, 1),
                    "Sorry, not enough memory"),
            failure("a JPEG in a missing folder", d -> Vorn.saveJPEG(d.resolve("no/x.jpg"), FOUR, 4, 4),
                    "Cannot create file: {dir}/no/x.jpg"),
            failure("a missing WAV", d -> Vorn.wav2au(d.resolve("missing.wav"), d.resolve("kept.au")),
                    "File not found: {dir}/missing.wav"),
            failure("a coding that does not convert",
                    d -> Vorn.wav2au(Fixtures.copy("wav/hostile/float-16-bits.wav", d, "f.wav"), d.resolve("kept.au")),
                    "Bad format: {dir}/f.wav"),
            failure("a GIF named .wav",
                    d -> Vorn.wav2au(Fixtures.copy("gif/tiny-5x3.gif", d, "p.wav"), d.resolve("kept.au")),
                    "wav2au: {dir}/kept.au: not done (from {dir}/p.wav)"),
            failure("an AU file in a missing folder",
                    d -> Vorn.wav2au(Fixtures.data("wav/mono-s16-8012.wav"), d.resolve("no/x.au")),
                    "Cannot create file: {dir}/no/x.au"),
            failure("a missing cabinet entry",
                    d -> Vorn.makeCab(d.resolve("kept.cab"),
                                      List.of(CabFolder.of(Paths.get("kept.jpg"), Paths.get("missing.txt")))),
                    addFailure, "Failure opening file to be stored in cabinet: missing.txt"),
            failure("a cabinet in a missing folder",
                    d -> Vorn.makeCab(d.resolve("no/x.cab"), List.of(CabFolder.of(d.resolve("kept.jpg")))),
                    "FCIFlushCabinet() failed: code 6 [Could not create cabinet file]"),
            failure("a text with an unpaired surrogate", d -> Vorn.copyToClipboard("bad\uD800"),
                    "Not valid Unicode (an unpaired surrogate), or no memory: the text"));
    }

    // Each failure leaves the folder as it was: the outputs some cases name
    // keep their old bytes, and no file is added.
    @ParameterizedTest(name = "{0}")
    @MethodSource("failures")
    void failureSaysWhy(String what, Call call, List<String> reasons) throws Exception {
        byte[] old = "an earlier file".getBytes(StandardCharsets.US_ASCII);
        for (String kept : List.of("kept.jpg", "kept.au", "kept.cab")) Files.write(dir.resolve(kept), old);
        VornException e = assertThrows(VornException.class, () -> call.call(dir));
        List<String> expected = new ArrayList<>();
        for (String r : reasons) expected.add(r.replace("{dir}", dir.toString()));
        assertEquals(expected, e.getReasons());
        assertEquals(String.join("; ", expected), e.getMessage());
        for (String kept : List.of("kept.jpg", "kept.au", "kept.cab"))
            assertArrayEquals(old, Files.readAllBytes(dir.resolve(kept)), kept + " is as it was");
        List<String> left = Fixtures.names(dir);
        left.removeAll(List.of("kept.jpg", "kept.au", "kept.cab", "s.gif", "f.gif", "t.gif", "f.wav", "p.wav"));
        assertEquals(List.of(), left, "no file made");
    }

    // The hostile GIFs: what the C++ tests' manifest says makeTransparent
    // shows and traces is a warning when it did its work, the exception's
    // reasons when it did not (a nameless trace names the file).
    static Stream<Arguments> hostileGifs() throws IOException {
        return manifest("gif/hostile/MANIFEST").map(c -> Arguments.of((Object[]) c));
    }

    static Stream<String[]> manifest(String name) throws IOException {
        List<String[]> rows = new ArrayList<>();
        for (String line : Files.readAllLines(Fixtures.data(name), StandardCharsets.UTF_8)) {
            if (line.startsWith("#") || line.isBlank()) continue;
            rows.add(line.split("\t"));
        }
        return rows.stream();
    }

    static List<String> items(String column, Path file) {
        if (column.equals("-")) return List.of();
        List<String> out = new ArrayList<>();
        for (String item : column.substring(1, column.length() - 1).split("\" \"", -1))
            out.add(item.replace("{path}", file.toString()).replace("(null)", file.toString()));
        return out;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("hostileGifs")
    void hostileGif(String file, String result, String fate, String boxes, String traces) throws Exception {
        Path gif = Fixtures.copy("gif/hostile/" + file, dir, file);
        byte[] before = Files.readAllBytes(gif);
        List<String> said = new ArrayList<>(items(boxes, gif));
        said.addAll(items(traces, gif));
        if (result.equals("1")) {
            assertEquals(said, Vorn.makeTransparent(gif));
        } else {
            VornException e = assertThrows(VornException.class, () -> Vorn.makeTransparent(gif));
            assertEquals(said.isEmpty() ? List.of("makeTransparent: " + gif + ": not done") : said, e.getReasons());
        }
        if (fate.equals("kept")) assertArrayEquals(before, Files.readAllBytes(gif), "kept as it was");
        else assertEquals("GIF89a", new String(Files.readAllBytes(gif), 0, 6, StandardCharsets.US_ASCII));
        assertEquals(List.of(file), Fixtures.names(dir));
    }

    static Stream<Arguments> hostileWavs() throws IOException {
        return manifest("wav/hostile/MANIFEST").map(c -> Arguments.of((Object[]) c));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("hostileWavs")
    void hostileWav(String file, String result, String frames, String boxes, String traces) throws Exception {
        Path wav = Fixtures.data("wav/hostile/" + file);
        Path au = dir.resolve("out.au");
        List<String> said = new ArrayList<>(items(boxes, wav));
        said.addAll(items(traces, wav));
        if (result.equals("1")) {
            assertEquals(said, Vorn.wav2au(wav, au));
            if (!frames.equals("-")) assertEquals(Long.parseLong(frames), Fixtures.checkAu(au));
        } else {
            VornException e = assertThrows(VornException.class, () -> Vorn.wav2au(wav, au));
            assertEquals(said.isEmpty() ? List.of("wav2au: " + au + ": not done (from " + wav + ")") : said,
                         e.getReasons());
            assertEquals(List.of(), Fixtures.names(dir), "no AU file");
        }
    }

    // ---- threads: each call's reasons are its own

    @Test
    void threadsFailingAtOnceKeepTheirOwnReasons() throws Exception {
        int threads = 8;
        int rounds = 50;
        CyclicBarrier start = new CyclicBarrier(threads);
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        List<Future<List<String>>> results = new ArrayList<>();
        for (int t = 0; t < threads; ++t) {
            final int thread = t;
            results.add(pool.submit(() -> {
                List<String> wrong = new ArrayList<>();
                start.await();
                for (int round = 0; round < rounds; ++round) {
                    final int r = round;
                    Path mine = dir.resolve("t" + thread + "-r" + r + ".gif");
                    List<String> expected;
                    Executable call;
                    if (thread % 2 == 0) {
                        expected = List.of("File not found: " + mine);
                        call = () -> Vorn.makeTransparent(mine);
                    } else {
                        expected = List.of("Bad picture size: -" + thread + " x " + r);
                        call = () -> Vorn.saveJPEG(mine, FOUR, -thread, r);
                    }
                    try {
                        call.execute();
                        wrong.add(thread + "/" + r + ": no exception");
                    } catch (VornException e) {
                        if (!e.getReasons().equals(expected)) wrong.add(thread + "/" + r + ": " + e.getReasons());
                    } catch (Throwable e) {
                        wrong.add(thread + "/" + r + ": " + e);
                    }
                }
                return wrong;
            }));
        }
        List<String> wrong = new ArrayList<>();
        for (Future<List<String>> f : results) wrong.addAll(f.get());
        pool.shutdown();
        assertEquals(List.of(), wrong);
    }

    // ---- arguments

    @Test
    void nullArgumentsThrowBeforeAnythingIsTouched() throws Exception {
        Path gif = Fixtures.copy("gif/tiny-5x3.gif", dir, "a.gif");
        byte[] before = Files.readAllBytes(gif);
        List<Executable> calls = List.of(
            () -> Vorn.copyToClipboard(null),
            () -> Vorn.showFile(null),
            () -> Vorn.makeCab(null, List.of(CabFolder.of(gif))),
            () -> Vorn.makeCab(dir.resolve("x.cab"), null),
            () -> Vorn.makeCab(dir.resolve("x.cab"), Collections.singletonList((CabFolder) null)),
            () -> Vorn.makeCab(dir.resolve("x.cab"), List.of(CabFolder.of((Path) null))),
            () -> Vorn.makeCab(dir.resolve("x.cab"), List.of(CabFolder.of().with(gif, null))),
            () -> Vorn.makeTransparent(null),
            () -> Vorn.saveJPEG(null, FOUR, 4, 4),
            () -> Vorn.saveJPEG(dir.resolve("x.jpg"), (int[]) null, 4, 4),
            () -> Vorn.saveJPEG(null, new BufferedImage(1, 1, BufferedImage.TYPE_INT_RGB)),
            () -> Vorn.saveJPEG(dir.resolve("x.jpg"), (BufferedImage) null),
            () -> Vorn.wav2au(null, dir.resolve("x.au")),
            () -> Vorn.wav2au(gif, null));
        for (int i = 0; i < calls.size(); ++i) assertThrows(NullPointerException.class, calls.get(i), "call " + i);
        assertArrayEquals(before, Files.readAllBytes(gif));
        assertEquals(List.of("a.gif"), Fixtures.names(dir));
    }

    @Test
    void pathsOfAnotherFileSystemAreRefused() throws Exception {
        Path zip = dir.resolve("z.zip");
        try (FileSystem fs = FileSystems.newFileSystem(URI.create("jar:" + zip.toUri()), Map.of("create", "true"))) {
            Path inside = fs.getPath("/a.gif");
            assertThrows(IllegalArgumentException.class, () -> Vorn.makeTransparent(inside));
            assertThrows(IllegalArgumentException.class, () -> Vorn.wav2au(dir.resolve("a.wav"), inside));
            assertThrows(IllegalArgumentException.class,
                         () -> Vorn.makeCab(dir.resolve("a.cab"), List.of(CabFolder.of(inside))));
        }
    }

    @Test
    void exceptionIsAnIOExceptionWithReadOnlyReasons() {
        List<String> given =
            new ArrayList<>(List.of("Cannot write file", "Output file write error --- out of disk space?"));
        VornException e = new VornException(given);
        given.clear();
        assertTrue(e instanceof IOException);
        assertEquals(List.of("Cannot write file", "Output file write error --- out of disk space?"), e.getReasons());
        assertEquals("Cannot write file; Output file write error --- out of disk space?", e.getMessage());
        assertThrows(UnsupportedOperationException.class, () -> e.getReasons().add("x"));
        assertThrows(IllegalArgumentException.class, () -> new VornException(List.of()));
        assertThrows(NullPointerException.class, () -> new VornException(Arrays.asList("a", null)));
    }

    // ---- the desktop, on the fixtures the ctest entry's environment names

    @Test
    void copyToClipboardWithoutADesktopSaysSo() {
        assumeTrue(System.getenv("DISPLAY") == null && System.getenv("WAYLAND_DISPLAY") == null,
                   "a desktop session is open");
        VornException e = assertThrows(VornException.class, () -> Vorn.copyToClipboard("text"));
        assertEquals(List.of("no desktop session (DISPLAY and WAYLAND_DISPLAY are unset)"), e.getReasons());
    }

    // A recording program associated with text files through the XDG tree
    // the test's environment names: it receives the file's absolute path.
    @Test
    void showFileStartsTheAssociatedProgram() throws Exception {
        String home = System.getenv("XDG_DATA_HOME");
        String config = System.getenv("XDG_CONFIG_HOME");
        assumeTrue(home != null && config != null && home.contains("vorn-api-xdg"), "no XDG fixture folders");
        Path bin = Files.createDirectories(Paths.get(home).resolveSibling("bin"));
        Path apps = Files.createDirectories(Paths.get(home).resolve("applications"));
        Files.createDirectories(Paths.get(config));
        Path record = dir.resolve("record");
        Path recorder = bin.resolve("vorn-api-recorder");
        Files.writeString(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record + ".tmp\"\n"
            + "mv \"" + record + ".tmp\" \"" + record + "\"\n");
        assertTrue(recorder.toFile().setExecutable(true));
        Files.writeString(apps.resolve("vorn-api-recorder.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Recorder\nExec=vorn-api-recorder %f\n"
                              + "MimeType=text/plain;\n");
        Files.writeString(Paths.get(config).resolve("mimeapps.list"),
                          "[Default Applications]\ntext/plain=vorn-api-recorder.desktop\n");

        Path file = Files.writeString(dir.resolve("note $(x) 'q'.txt"), "hello\n");
        assertEquals(List.of(), Vorn.showFile(file));
        for (int i = 0; i < 200 && !Files.exists(record); ++i) Thread.sleep(50);
        assertEquals(file.toAbsolutePath().toString(), Files.readString(record));

        Path unknown = Files.writeString(dir.resolve("nothing.vorn-no-such-type"), "?");
        VornException e = assertThrows(VornException.class, () -> Vorn.showFile(unknown));
        assertEquals(List.of("showFile: no program was started for " + unknown), e.getReasons());
    }
}
