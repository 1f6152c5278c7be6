import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.awt.image.IndexColorModel;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import javax.imageio.ImageReader;
import javax.imageio.metadata.IIOMetadata;
import javax.imageio.stream.ImageInputStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;

/** GIF transparency, read back by ImageIO, the independent reader. */
class MakeTransparentTest {
    @TempDir
    Path scratch;

    record Gif(int width, int height, int[] indices, int[] rgb, int transparent) {}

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
            int w = image.getWidth(), h = image.getHeight();
            int[] indices = new int[w * h];
            int[] rgb = new int[w * h];
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int index = image.getRaster().getSample(x, y, 0);
                    indices[y * w + x] = index;
                    rgb[y * w + x] = palette.getRGB(index) & 0xFFFFFF;
                }
            return new Gif(w, h, indices, rgb, transparent);
        } finally {
            reader.dispose();
        }
    }

    // The rewritten picture keeps every pixel's colour and declares its
    // top-left pixel's index transparent.
    @ParameterizedTest
    @ValueSource(strings = {"tiny-5x3.gif", "two-colour-37x23.gif", "interlaced-rose.gif", "rose-87a.gif"})
    void rewritesWithTheTopLeftColourTransparent(String fixture) throws Exception {
        Path gif = VornTestSupport.copyFixture(fixture, scratch, fixture);
        Gif before = readGif(gif);
        assertTrue(before.transparent() < 0, fixture + " declares no transparency to begin with");
        assertEquals(1, VornNative.makeTransparent(gif.toString()), "makeTransparent(" + fixture + ")");
        byte[] bytes = Files.readAllBytes(gif);
        assertEquals("GIF89a", new String(bytes, 0, 6, StandardCharsets.US_ASCII), "written as GIF89a");
        Gif after = readGif(gif);
        assertEquals(before.width() + "x" + before.height(), after.width() + "x" + after.height(), "size");
        assertEquals(before.indices()[0], after.transparent(), "transparent index is the top-left pixel's");
        assertArrayEquals(before.indices(), after.indices(), "palette indices unchanged");
        assertArrayEquals(before.rgb(), after.rgb(), "colours unchanged");
    }

    // tiny-5x3: red with one blue pixel at the top left, so blue goes.
    @Test
    void theTopLeftPixelIsTheOneThatGoes() throws Exception {
        Path gif = VornTestSupport.copyFixture("tiny-5x3.gif", scratch, "tiny.gif");
        assertEquals(1, VornNative.makeTransparent(gif.toString()));
        Gif tiny = readGif(gif);
        assertEquals(0x0000FF, tiny.rgb()[0], "the top-left pixel is blue");
        assertEquals(tiny.indices()[0], tiny.transparent(), "blue is the transparent colour");
    }

    @Test
    void anAlreadyTransparentGifIsLeftByteForByte() throws Exception {
        Path already = VornTestSupport.copyFixture("gif-suite/static_transparent.gif", scratch, "already.gif");
        byte[] original = Files.readAllBytes(already);
        assertEquals(1, VornNative.makeTransparent(already.toString()), "makeTransparent on a transparent GIF");
        assertArrayEquals(original, Files.readAllBytes(already), "a GIF with transparency is left as it was");
    }

    @Test
    void failuresGiveZeroAndWriteNothing() throws Exception {
        Path failures = VornTestSupport.fresh(scratch, "gif-fail");
        assertEquals(0, VornNative.makeTransparent(failures.resolve("missing.gif").toString()), "a missing GIF gives 0");
        assertTrue(VornTestSupport.isEmpty(failures), "a missing GIF makes no file");
        Path notGif = VornTestSupport.copyFixture("mono-s16-8012.wav", failures, "sound.gif");
        byte[] wav = Files.readAllBytes(notGif);
        assertEquals(0, VornNative.makeTransparent(notGif.toString()), "a WAV file named .gif gives 0");
        assertArrayEquals(wav, Files.readAllBytes(notGif), "a file that is not a GIF is left as it was");
        assertEquals(0, VornNative.makeTransparent(failures.toString()), "a directory gives 0");
    }
}
