package org.vornnative.internal;

import java.awt.image.BufferedImage;

/**
 * A picture's pixels as the JPEG compressor asks for them: a band of rows at
 * a time, as {@link BufferedImage#getRGB(int, int, int, int, int[], int, int)}
 * gives them, so a large picture is never copied whole.
 *
 * <p>Not part of the API: the package is not exported by the module.
 */
public final class ImageRows {
    private final BufferedImage image;
    private final int width;
    private int[] band = new int[0];

    /**
     * Rows of the given picture.
     *
     * @param image the picture, read while the compressor runs
     */
    public ImageRows(BufferedImage image) {
        this.image = image;
        this.width = image.getWidth();
    }

    /**
     * The elements from index {@code first} on (row after row, {@code width}
     * to a row), {@code count} of them at the start of the array returned;
     * called from the native compressor.
     *
     * @param first the first element's index
     * @param count how many elements
     * @return an array holding them first; it may be longer, and is reused
     */
    public int[] band(long first, int count) {
        if (band.length < count) band = new int[count];
        int done = 0;
        while (done < count) {
            long at = first + done;
            int y = (int) (at / width);
            int x = (int) (at % width);
            int rows = x == 0 ? (count - done) / width : 0;
            if (rows > 0) {
                image.getRGB(0, y, width, rows, band, done, width);
                done += rows * width;
            } else {
                int n = Math.min(width - x, count - done);
                image.getRGB(x, y, n, 1, band, done, n);
                done += n;
            }
        }
        return band;
    }
}
