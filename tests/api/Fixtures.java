package vorn.api.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.awt.image.IndexColorModel;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import javax.imageio.ImageIO;
import javax.imageio.ImageReader;
import javax.imageio.metadata.IIOMetadata;
import javax.imageio.stream.ImageInputStream;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;

/**
 * What the API's tests share: the build's files (system properties
 * vorn.data, vorn.jar, vorn.javadoc, vorn.library.path, and vorn.classpath
 * for child JVMs of the tests' own classes), child processes,
 * and independent readers of the files the library writes.
 */
final class Fixtures {
    private Fixtures() {}

    static Path data(String name) {
        return Paths.get(System.getProperty("vorn.data")).resolve(name);
    }

    static Path jar() {
        return Paths.get(System.getProperty("vorn.jar"));
    }

    static String libraryPath() {
        return System.getProperty("vorn.library.path");
    }

    static Path copy(String fixture, Path dir, String name) throws IOException {
        Path target = dir.resolve(name);
        Files.copy(data(fixture), target);
        return target;
    }

    static final class Run {
        final int exit;
        final String out;
        final String err;

        Run(int exit, String out, String err) {
            this.exit = exit;
            this.out = out;
            this.err = err;
        }

        @Override
        public String toString() {
            return "exit " + exit + "\nstdout:\n" + out + "\nstderr:\n" + err;
        }
    }

    static Run run(List<String> command, Path dir) throws Exception {
        // A cross build's JVM starts through the emulator this JVM runs under.
        String emulator = System.getenv("VORN_EMULATOR");
        if (emulator != null && !emulator.isEmpty() && !command.isEmpty() && command.get(0).equals(java())) {
            List<String> emulated = new ArrayList<>(List.of(emulator));
            emulated.addAll(command);
            command = emulated;
        }
        ProcessBuilder builder = new ProcessBuilder(command);
        if (dir != null) builder.directory(dir.toFile());
        Path errFile = Files.createTempFile("vorn-api", ".err");
        builder.redirectError(errFile.toFile());
        Process process = builder.start();
        process.getOutputStream().close();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        Thread reader = new Thread(() -> {
            try (InputStream in = process.getInputStream()) {
                in.transferTo(out);
            } catch (IOException e) {
                // the stream closes with the process
            }
        });
        reader.start();
        int exit = process.waitFor(240, TimeUnit.SECONDS) ? process.exitValue() : -1;
        if (exit == -1) process.destroyForcibly();
        reader.join();
        String err = Files.readString(errFile, StandardCharsets.UTF_8);
        Files.delete(errFile);
        return new Run(exit, out.toString(StandardCharsets.UTF_8), err);
    }

    static String java() {
        return Paths.get(System.getProperty("java.home"), "bin", "java").toString();
    }

    /** A child JVM on this test's class path, running main of the given class. */
    static List<String> childJvm(Class<?> main, String... args) {
        List<String> command = new ArrayList<>(List.of(java(), "-XX:-UsePerfData",
            "-Djava.library.path=" + libraryPath(), "-Dvorn.data=" + System.getProperty("vorn.data"),
            "-cp", System.getProperty("vorn.classpath"), main.getName()));
        command.addAll(List.of(args));
        return command;
    }

    static int u32be(byte[] b, int at) {
        return ByteBuffer.wrap(b, at, 4).order(ByteOrder.BIG_ENDIAN).getInt();
    }

    // ---- independent readers

    static final class Gif {
        final int width;
        final int height;
        final int[] indices;
        final int[] rgb;
        final int transparent;

        Gif(int width, int height, int[] indices, int[] rgb, int transparent) {
            this.width = width;
            this.height = height;
            this.indices = indices;
            this.rgb = rgb;
            this.transparent = transparent;
        }
    }

    static Gif readGif(Path file) throws IOException {
        ImageReader reader = ImageIO.getImageReadersByFormatName("gif").next();
        try (ImageInputStream in = ImageIO.createImageInputStream(file.toFile())) {
            reader.setInput(in);
            BufferedImage image = reader.read(0);
            IIOMetadata metadata = reader.getImageMetadata(0);
            int transparent = -1;
            Node root = metadata.getAsTree("javax_imageio_gif_image_1.0");
            for (Node n = root.getFirstChild(); n != null; n = n.getNextSibling()) {
                if (!n.getNodeName().equals("GraphicControlExtension")) continue;
                NamedNodeMap a = n.getAttributes();
                if ("TRUE".equals(a.getNamedItem("transparentColorFlag").getNodeValue()))
                    transparent = Integer.parseInt(a.getNamedItem("transparentColorIndex").getNodeValue());
            }
            IndexColorModel palette = (IndexColorModel) image.getColorModel();
            int w = image.getWidth();
            int h = image.getHeight();
            int[] indices = new int[w * h];
            int[] rgb = new int[w * h];
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    int index = image.getRaster().getSample(x, y, 0);
                    indices[y * w + x] = index;
                    rgb[y * w + x] = palette.getRGB(index) & 0xFFFFFF;
                }
            }
            return new Gif(w, h, indices, rgb, transparent);
        } finally {
            reader.dispose();
        }
    }

    /** The GIF was rewritten keeping every pixel, its top-left index transparent. */
    static void checkTransparent(Gif before, Path file) throws IOException {
        byte[] bytes = Files.readAllBytes(file);
        assertEquals("GIF89a", new String(bytes, 0, 6, StandardCharsets.US_ASCII));
        Gif after = readGif(file);
        assertEquals(before.width, after.width);
        assertEquals(before.height, after.height);
        assertEquals(before.indices[0], after.transparent, "the top-left pixel's index is transparent");
        assertArrayEquals(before.indices, after.indices);
        assertArrayEquals(before.rgb, after.rgb);
    }

    /** Decoded by djpeg: width, height and the RGB bytes of a binary PPM. */
    static int[] djpeg(Path jpeg) throws Exception {
        Path ppm = Files.createTempFile("vorn-api", ".ppm");
        try {
            Run r = run(List.of("djpeg", "-pnm", "-outfile", ppm.toString(), jpeg.toString()), null);
            assertEquals(0, r.exit, "djpeg reads " + jpeg + ": " + r.err);
            byte[] b = Files.readAllBytes(ppm);
            int[] at = {0};
            assertEquals("P6", token(b, at));
            int w = Integer.parseInt(token(b, at));
            int h = Integer.parseInt(token(b, at));
            assertEquals("255", token(b, at));
            int[] out = new int[2 + w * h];
            out[0] = w;
            out[1] = h;
            int pos = at[0] + 1;
            for (int i = 0; i < w * h; ++i, pos += 3)
                out[2 + i] = (b[pos] & 0xFF) << 16 | (b[pos + 1] & 0xFF) << 8 | (b[pos + 2] & 0xFF);
            return out;
        } finally {
            Files.deleteIfExists(ppm);
        }
    }

    private static String token(byte[] b, int[] at) {
        int i = at[0];
        while (Character.isWhitespace(b[i])) ++i;
        int start = i;
        while (!Character.isWhitespace(b[i])) ++i;
        at[0] = i;
        return new String(b, start, i - start, StandardCharsets.US_ASCII);
    }

    static boolean near(int expected, int actual, int tolerance) {
        for (int shift = 0; shift <= 16; shift += 8) {
            if (Math.abs(((expected >> shift) & 0xFF) - ((actual >> shift) & 0xFF)) > tolerance) return false;
        }
        return true;
    }

    /** Checks an AU file's header by hand and its frame count with sox; the frame count. */
    static long checkAu(Path au) throws Exception {
        byte[] b = Files.readAllBytes(au);
        assertTrue(b.length >= 24, "an AU header");
        assertEquals(".snd", new String(b, 0, 4, StandardCharsets.US_ASCII));
        assertEquals(24, u32be(b, 4));
        assertEquals(b.length - 24, u32be(b, 8));
        assertEquals(1, u32be(b, 12), "mu-law");
        assertEquals(8012, u32be(b, 16), "8012 Hz");
        assertEquals(1, u32be(b, 20), "one channel");
        Run r = run(List.of("sox", "--i", "-s", au.toString()), null);
        assertEquals(0, r.exit, "soxi reads " + au + ": " + r.err);
        assertEquals(b.length - 24, Long.parseLong(r.out.trim()), "sox's frame count");
        return b.length - 24;
    }

    /** Names in a folder, sorted. */
    static List<String> names(Path dir) throws IOException {
        List<String> names = new ArrayList<>();
        try (java.util.stream.Stream<Path> s = Files.list(dir)) {
            s.forEach(p -> names.add(p.getFileName().toString()));
        }
        names.sort(null);
        return names;
    }
}
