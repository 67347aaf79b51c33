"""The Line Detector's three OpenCV calls, run independently on a raw frame.

Usage: opencv_lines.py FRAME WIDTH HEIGHT KERNEL EDGE LINE MIN_LENGTH MAX_GAP
Writes the smoothed frame to FRAME.blurred and prints one segment per line
("x1 y1 x2 y2") in the order HoughLinesP returns them.
"""
import sys

import cv2
import numpy as np


def main():
    path = sys.argv[1]
    width, height, kernel, edge, line, min_length, max_gap = (int(a) for a in sys.argv[2:9])
    frame = np.fromfile(path, dtype=np.uint8)[: width * height * 3].reshape(height, width, 3)
    blurred = cv2.blur(frame, (kernel, kernel), anchor=(-1, -1), borderType=cv2.BORDER_REFLECT_101)
    blurred.tofile(path + ".blurred")
    edges = cv2.Canny(blurred, edge, 3 * edge, apertureSize=3, L2gradient=False)
    segments = cv2.HoughLinesP(edges, 1, 0.017453292519943295, line, minLineLength=float(min_length),
                               maxLineGap=float(max_gap))
    if segments is not None:
        for s in segments:
            print(" ".join(str(int(v)) for v in s[0]))


if __name__ == "__main__":
    main()
