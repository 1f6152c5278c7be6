import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * JPEG files, read back by ImageIO and compared with the vorn command's
 * (VORN_COMMAND names it).
 */
class SaveJpegTest {
    static final int W = 64, H = 48;

    @TempDir
    Path scratch;

    // Four quadrants: red, green / blue, white; bits 24-31 as given.
    static int[] quadrants(int w, int h, int high) {
        int[] p = new int[w * h];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int c = y < h / 2 ? (x < w / 2 ? 0xFF0000 : 0x00FF00) : (x < w / 2 ? 0x0000FF : 0xFFFFFF);
                p[y * w + x] = c | high;
            }
        return p;
    }

    static boolean near(int expected, int actual, int tolerance) {
        for (int shift = 0; shift <= 16; shift += 8) {
            int e = (expected >> shift) & 0xFF, a = (actual >> shift) & 0xFF;
            if (Math.abs(e - a) > tolerance) return false;
        }
        return true;
    }

    static void assertJpegColour(BufferedImage image, int x, int y, int expected, String what) {
        int actual = image.getRGB(x, y) & 0xFFFFFF;
        assertTrue(near(expected, actual, 24),
                   what + String.format(": pixel (%d,%d) is %06X, expected about %06X", x, y, actual, expected));
    }

    byte[] quadrantsFile() throws Exception {
        Path plain = scratch.resolve("quadrants.jpg");
        assertEquals(1, VornNative.saveJPEG(plain.toString(), quadrants(W, H, 0), W, H), "saveJPEG quadrants");
        return Files.readAllBytes(plain);
    }

    @Test
    void quadrantsDecodeToTheirColours() throws Exception {
        byte[] bytes = quadrantsFile();
        BufferedImage image = ImageIO.read(scratch.resolve("quadrants.jpg").toFile());
        assertNotNull(image, "ImageIO reads the JPEG");
        assertEquals(W, image.getWidth(), "JPEG width");
        assertEquals(H, image.getHeight(), "JPEG height");
        assertJpegColour(image, 8, 8, 0xFF0000, "top left red");
        assertJpegColour(image, W - 8, 8, 0x00FF00, "top right green");
        assertJpegColour(image, 8, H - 8, 0x0000FF, "bottom left blue");
        assertJpegColour(image, W - 8, H - 8, 0xFFFFFF, "bottom right white");
        assertTrue((bytes[0] & 0xFF) == 0xFF && (bytes[1] & 0xFF) == 0xD8, "starts with SOI");
        assertTrue((bytes[bytes.length - 2] & 0xFF) == 0xFF && (bytes[bytes.length - 1] & 0xFF) == 0xD9, "ends with EOI");
    }

    @Test
    void bitsAboveTheColourDoNotReachTheFile() throws Exception {
        byte[] bytes = quadrantsFile();
        Path high = scratch.resolve("high.jpg");
        assertEquals(1, VornNative.saveJPEG(high.toString(), quadrants(W, H, 0xA5000000), W, H), "saveJPEG with high bits");
        assertArrayEquals(bytes, Files.readAllBytes(high), "bits 24-31 of the pixels are ignored");
    }

    // A real picture, 70x46 from a PPM: close to the original everywhere.
    @Test
    void aRealPictureStaysClose() throws Exception {
        VornTestSupport.Ppm rose = VornTestSupport.readPpm(VornTestSupport.fixture("rose-70x46.ppm"));
        Path roseJpg = scratch.resolve("rose.jpg");
        assertEquals(1, VornNative.saveJPEG(roseJpg.toString(), rose.pixels, rose.width, rose.height), "saveJPEG rose");
        BufferedImage roseImage = ImageIO.read(roseJpg.toFile());
        assertTrue(roseImage != null && roseImage.getWidth() == rose.width && roseImage.getHeight() == rose.height,
                   "the rose decodes at 70x46");
        double error = 0;
        for (int y = 0; y < rose.height; ++y)
            for (int x = 0; x < rose.width; ++x) {
                int a = rose.pixels[y * rose.width + x], b = roseImage.getRGB(x, y);
                for (int s = 0; s <= 16; s += 8) error += Math.abs(((a >> s) & 0xFF) - ((b >> s) & 0xFF));
            }
        error /= 3.0 * rose.width * rose.height;
        assertTrue(error < 6, "the rose's mean error per channel is " + error);
    }

    // The bridge hands the Java array's own elements to the same work as
    // the command's VM array: the same pixels give the same file.
    @ParameterizedTest
    @ValueSource(strings = {"rose-70x46.ppm", "marks-3x2.ppm"})
    void theBridgesFileIsTheCommands(String name) throws Exception {
        String vorn = System.getenv("VORN_COMMAND");
        assertNotNull(vorn, "VORN_COMMAND names the vorn command");
        VornTestSupport.Ppm picture = VornTestSupport.readPpm(VornTestSupport.fixture(name));
        Path fromJava = scratch.resolve("java-" + name + ".jpg");
        Path fromVorn = scratch.resolve("vorn-" + name + ".jpg");
        assertEquals(1, VornNative.saveJPEG(fromJava.toString(), picture.pixels, picture.width, picture.height),
                     "saveJPEG " + name);
        VornTestSupport.Result r =
            VornTestSupport.exec(VornTestSupport.emulated(vorn, "save-jpeg", VornTestSupport.fixture(name).toString(), fromVorn.toString()), 60);
        assertEquals(0, r.exit, "vorn save-jpeg " + name + ": " + r.err);
        assertArrayEquals(Files.readAllBytes(fromVorn), Files.readAllBytes(fromJava),
                          "the bridge's file for " + name + " is vorn's");
    }

    // More elements than the picture needs: only the first width * height
    // are read, as from a VM array.
    @Test
    void elementsPastThePictureAreNotRead() throws Exception {
        byte[] bytes = quadrantsFile();
        int[] longer = Arrays.copyOf(quadrants(W, H, 0), W * H + 100);
        Arrays.fill(longer, W * H, longer.length, 0x123456);
        Path fromLonger = scratch.resolve("longer.jpg");
        assertEquals(1, VornNative.saveJPEG(fromLonger.toString(), longer, W, H), "saveJPEG from a longer array");
        assertArrayEquals(bytes, Files.readAllBytes(fromLonger), "the elements past the picture are not read");
    }

    // Odd sizes: a single pixel, a single row, a single column.
    @ParameterizedTest(name = "{0}x{1}")
    @CsvSource({"1, 1", "3, 1", "1, 5"})
    void oddSizesKeepTheirSizeAndColour(int w, int h) throws Exception {
        Path p = scratch.resolve("size-" + w + "x" + h + ".jpg");
        assertEquals(1, VornNative.saveJPEG(p.toString(), VornTestSupport.solid(w, h, 0x0000FF), w, h),
                     "saveJPEG " + w + "x" + h);
        BufferedImage small = ImageIO.read(p.toFile());
        assertTrue(small != null && small.getWidth() == w && small.getHeight() == h,
                   "the " + w + "x" + h + " JPEG has its size");
        assertJpegColour(small, 0, 0, 0x0000FF, w + "x" + h + " stays blue");
    }

    // Failures: 0, no file, an existing file left as it was.
    @Test
    void refusedPicturesLeaveTheFolderAsItWas() throws Exception {
        Path fail = VornTestSupport.fresh(scratch, "jpeg-fail");
        Path kept = fail.resolve("kept.jpg");
        byte[] keep = "an earlier picture".getBytes(StandardCharsets.US_ASCII);
        Files.write(kept, keep);
        Object[][] refused = {
            {"a short pixel array", VornTestSupport.solid(4, 4, 0).length - 1, 4, 4},
            {"an empty pixel array", 0, 4, 4},
            {"a negative width", 16, -4, 4},
            {"a negative height", 16, 4, -4},
            {"a size whose product overflows", 16, 65536, 65536},
            {"a zero width", 16, 0, 4},
        };
        for (Object[] c : refused) {
            int length = (Integer) c[1];
            assertEquals(0, VornNative.saveJPEG(kept.toString(), new int[length], (Integer) c[2], (Integer) c[3]),
                         "saveJPEG refuses " + c[0]);
            assertEquals(0, VornNative.saveJPEG(fail.resolve("new.jpg").toString(), new int[length], (Integer) c[2],
                                                (Integer) c[3]), "saveJPEG refuses " + c[0] + " (new file)");
        }
        assertArrayEquals(keep, Files.readAllBytes(kept), "a refused picture leaves the existing file as it was");
        assertEquals(0, VornNative.saveJPEG(fail.resolve("no/such/dir.jpg").toString(), VornTestSupport.solid(2, 2, 0), 2, 2),
                     "saveJPEG into a missing directory");
        assertEquals(List.of("kept.jpg"), VornTestSupport.rawNames(fail), "failures made no file");
    }
}
